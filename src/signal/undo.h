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
// Memory: a budget of saved bytes (TAMRO_UNDO_MB, default 256 MB; 0 turns
// undo off).  A step counts 2 bytes per saved sample (the larger of its two
// states) plus UNDO_HEAD_BYTES per saved entry; the kept steps never count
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
// b are clamped into 0..nsamp).  Nothing without an open step, with undo off,
// or for a row already recorded in this step.
void undo_keep(int row, long a, long b);
// The whole entry will change (length, channels, every sample).
void undo_keep_all(int row);
// The frames between marks m1 and m2 of row (either order) will change;
// nothing when either mark is unset.
void undo_keep_marks(int row, int m1, int m2);
// Only the record's fields (marks, name, rates) will change.
void undo_keep_head(int row);

// Takes back the last step / does the next undone step again: 1 when done,
// 0 with nothing to do or when memory for the restore ran out (the entries
// are then as before the call).  After a step, *w is its window and *a the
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
long long undo_budget();
int undo_count();          // steps that can be undone
int redo_count();          // steps that can be redone
long long undo_bytes();    // bytes the kept steps count against the budget
void reset_undo();
