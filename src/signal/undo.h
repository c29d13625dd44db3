// The undo history: every change to a signal entry (samples, length,
// channels, format, rates, name, kind, letter marks) as one step per
// command, taken back by Ctrl-Z and done again by Ctrl-Y / Ctrl-Shift-Z.
//
// This module owns the history.  A command that changes entries hooks in
// with a scope and one record call per entry, made before the change:
//
//     undo_scope u("Cut", aw);          // one step, named for the message
//     undo_keep_all(clpwin);            // the clip will be replaced
//     undo_keep_marks(aw, m1, m2);      // frames m1..m2 of aw will go
//
// When the scope ends, each entry is compared with what was recorded: an
// entry that did not change is dropped, and a step with no changed entry is
// not kept (a refused or failed command leaves no step and keeps the redo
// list).  A kept step drops the redo list.  Scopes nest: an inner scope (a
// conversion run by Paste) joins the outer step, whose name is used.
//
// The model of a change: frames a..b-1 of an entry are replaced by any
// number of frames, and the frames from b on keep their values (they may
// move by the change in length).  b equal to nsamp means "to the end": the
// end frame is saved too.  A change of the channel count must record the
// whole entry.  Only the first record of an entry in a step counts, so it
// must cover everything the step changes there.  A step keeps the recorded
// frames and the record's fields, not whole signals; undoing swaps them with
// the entry's present ones, so redo needs no second copy.
//
// Changed state: each entry is in a numbered state, and every change of it
// (a step, kept or not, and with undo off any command that records the entry
// and then changes it) gives it a new number; undo and redo give it back the
// number of the state they restore.  An entry is changed when it holds a
// signal whose number is not the one of its saved state, the state last
// loaded or saved whole (undo_saved).  So every kind of step counts without
// knowing what it changed, and undo to the saved state is unchanged again.
// The clip entry never counts.
//
// Memory: a budget of saved bytes (TAMRO_UNDO_MB, default 256 MB; 0 turns
// undo off).  A step counts 2 bytes per saved sample (the larger of its two
// states) plus UNDO_HEAD_BYTES per saved entry, except that an entry whose
// whole buffer was handed over (a load) counts only the buffer the step
// holds while it can be undone: undo and redo exchange that buffer with the
// entry's and need no memory, so a load into an empty window counts no
// samples and can be undone whatever its size.  The kept steps never count
// more than the budget.  A closing step that does not fit makes room by
// dropping the oldest steps (the redo list is gone already); the frames
// a running command saves are held besides (at most the budget), so a
// refused command forgets nothing.  A change too large for the budget alone
// is done, the history is cleared and " This change is too large to undo. "
// is shown.  Views, the cursor, the active window and maximise are not
// steps, but a step that changes an entry's length gives it back the view
// it had in the state restored (an FFT in the clip comes back showing its
// whole band, not the view of the cut that replaced it).  An undo that finds an entry in another length or channel count
// than its step left it in changes nothing and clears the history.
#pragma once

constexpr long long UNDO_HEAD_BYTES = 256;  // counted per saved entry record
constexpr int UNDO_DEFAULT_MB = 256;

// Opens (or, when one is open, joins) the step of command what on window w.
void undo_open(const char* what, int w);
// Closes the step opened last; the outermost close keeps or drops the step.
void undo_close();
// Puts every entry recorded in the open step back as it was recorded (its
// view too) and forgets the records, so that the step then closes as no
// change: a command stopped half-way leaves nothing changed.  False when an
// entry could not be put back (it was too large for the budget, undo is
// off, or memory ran out): that entry stays as the command left it.
bool undo_rollback();
struct undo_scope {
    undo_scope(const char* what, int w) { undo_open(what, w); }
    ~undo_scope() { undo_close(); }
    undo_scope(const undo_scope&) = delete;
    undo_scope& operator=(const undo_scope&) = delete;
};

// Records entry row before frames a..b-1 change (see the model above; a and
// b are clamped into 0..nsamp).  Nothing without an open step or for a row
// already recorded in this step; with undo off only a checksum of the
// region is kept, to tell whether the entry changed.
void undo_keep(int row, long a, long b);
// The whole entry will change (length, channels, every sample).
void undo_keep_all(int row);
// For a change that empties the whole entry before refilling it (a load
// over a signal, or into an empty entry): records it as undo_keep_all does,
// but hands the entry's buffer itself to the history instead of copying it
// (the entry is left with no buffer; the caller empties it next; an empty
// entry keeps whatever buffer it has and hands over none).  Nothing is read or hashed:
// the samples are not changed, they move, and the close compares the new
// samples with them.  With undo off, or a signal larger than the budget,
// the buffer is held only until the close (the step then cannot be undone,
// as for undo_keep_all) and goes back to the system.  Undo and redo of a
// kept step exchange the two buffers; a dropped step gives its buffer to
// sig_spare, so at most one buffer is held outside the budget.
void undo_hand_over(int row);
// Takes back into the entry the buffer undo_hand_over took from it in the
// open step (a load that found no memory gives the old signal back); the
// record of the entry leaves the step.  False when there is none.
bool undo_hand_back(int row);
// The frames between marks m1 and m2 of row (either order) will change;
// nothing when either mark is unset.
void undo_keep_marks(int row, int m1, int m2);
// Only the record's fields (marks, name, rates) will change.
void undo_keep_head(int row);

// Takes back the last step / does the next undone step again: 1 when done,
// 0 with nothing to do, when memory for the restore ran out, or when the
// user stopped it on the progress line ("UNDO", "REDO"; msg is then empty:
// the line has said so); the entries are then as before the call.  After a step, *w is its window and *a the
// first changed frame (-1: only record fields changed); msg receives
// " Undone: Cut of w1 (12000:15000) " or the reason nothing was done.
int undo_back(int* w, long* a, char* msg, int size);
int undo_forward(int* w, long* a, char* msg, int size);
// The commands of Ctrl-Z and Ctrl-Y: the step, then the changed window
// brought into view with its cursor at the changed frame, and the message.
void undo_last();
void redo_last();

// Entries a and b changed places (window order): the history follows them.
void undo_swaprows(int a, int b);
// Forgets every step (start-up loads are not steps).
void undo_clear();
// Budget in bytes (0 = off); the history is trimmed to fit.
void undo_set_budget(long long bytes);
// The megabytes of a TAMRO_UNDO_MB text: a whole number written in digits
// alone, held at 2^20 at most; -1 for anything else (-1, abc, 5x, 1e3, " 5").
long long parse_undo_mb(const char* text);
long long undo_budget();
int undo_count();          // steps that can be undone
bool undo_in_step();       // a command's step is open (the command is under way)
int redo_count();          // steps that can be redone
long long undo_bytes();    // bytes the kept steps count against the budget
void reset_undo();

// The present state of entry row is in a file now: loaded from one (path
// nullptr: the entry's own lname and ldir say which), or saved whole in a
// lossless type to the absolute path ("" when a load by content would not
// give these samples back, as for a headerless file).  Inside a step it takes effect when
// the step closes (after the step's own change).
void undo_saved(int row, const char* path = nullptr);
// Entry row (1..NWIN-1, holding a signal) differs from its saved state.
bool undo_changed(int row);
// How many of the user's entries are changed.
int undo_changed_count();
// The state number of entry row, and that of its saved state.
unsigned long long undo_state(int row);
unsigned long long undo_saved_state(int row);
// Entry row was changed by something that is no step (a recovery that
// rebuilt it): a new state, not the saved one.
void undo_touched(int row);

// Who keeps a copy of the entries (the recovery copies) hears of every
// change.  before(row): entry row is about to change (its present state is
// still there to read).  changed(row, a, suf): entry row has changed; buffer
// frames a .. frames - suf are new, the a frames before and the suf frames
// after are as they were (frames counts the end frame: nsamp + 1, 0 when
// empty); head_only: only the record's fields changed.  swapped(a, b):
// entries a and b changed places.  saved(row, path): undo_saved took effect.
struct undo_watch {
    void (*before)(int row) = nullptr;
    void (*changed)(int row, long a, long suf, bool head_only) = nullptr;
    void (*swapped)(int a, int b) = nullptr;
    void (*saved)(int row, const char* path) = nullptr;
};
void undo_set_watch(const undo_watch& w);
