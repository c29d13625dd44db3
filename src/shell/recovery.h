// Recovery copies: while the editor runs, every changed signal has a copy on
// disk from which a later start rebuilds it after a crash, a kill or a power
// cut.
//
// Where: $TAMRO_RECOVERY, else $XDG_STATE_HOME/tamro/recovery, else
// ~/.local/state/tamro/recovery; TAMRO_RECOVERY=off keeps no copies.  Each
// running editor has its own folder there ("run-PID-TIME"), locked (flock on
// the folder) for as long as it runs, so that no other editor takes it.
//
// What: one journal per changed signal, append-only.  It starts with a
// reference to the state the signal was last loaded or saved as (the file's
// absolute name, size, time, the loader's settings and a hash of the samples
// as loaded), or with nothing for a signal made in the editor; each record
// after it holds the fields of the record (name, rates, marks, ...) and only
// the frames that changed since the record before: the new frames between a
// prefix and a suffix that stayed as they were.  A cut of 3000 frames writes
// a record of a few hundred bytes.  Each record ends with a hash of its
// contents and a commit word, so a record cut short by a kill is ignored and
// the records before it still give the state they described.
//
// When: records are written while the editor waits for input, a slice of at
// most about a megabyte at a time, so no command or redraw waits for them.
// A change while a record is being written drops that record and the next
// one covers both changes.  A write that fails is reported once on the
// message line and in the log; editing goes on.
//
// End: a quit the user confirmed (or with nothing changed) removes the
// folder; any other end (a termination signal) brings the copies up to date
// and keeps them, and the exit banner says where they are.  At start-up a
// folder whose editor no longer runs is offered: " Recover %d signal(s)
// from a session that ended without saving? (y/N) ".  y rebuilds the
// signals in their windows (changed, undo history empty) and removes the
// folder; anything else renames it "ended-DATE-..." and says where it is.
// Nothing is deleted without a y.
#pragma once
#include <string>

// Reads TAMRO_RECOVERY, offers the copies of editors that ended without
// saving, and starts keeping copies of this run's changed signals.
void recovery_start();
// What the end of a run left on disk: the number of signals whose copies
// the next start offers (0 when none are), and the folder that holds them.
struct recovery_left {
    int signals = 0;
    std::string folder;
};
// The exit path: discard removes this run's copies, otherwise they are
// brought up to date (all pending writes done now) and kept.
recovery_left recovery_end(bool discard);
// One slice of the pending work; true while more is left.  Run when the
// program waits for input.
bool recovery_idle();
// A change of some signal is not yet on disk.
bool recovery_pending();
// Does all pending work now.
void recovery_flush();
// This run's folder ("" before the first copy or when off) and the
// directory that holds the folders ("" when off).
const std::string& recovery_folder();
const std::string& recovery_root();
// Bytes written to recovery journals since start (benchmarks, tests).
long long recovery_bytes_written();
void reset_recovery();
