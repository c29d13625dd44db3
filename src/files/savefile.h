// Saving: the save command, output files and the common sample writer.
//
// Output never destroys an existing file on failure: wbopen and wtopen
// create a temporary file beside the target, every write through wbwrite,
// write_data or the stream is checked, and wbclose / wtclose put the new
// file in place of the old one only when everything was written.  A writer
// therefore looks like
//     int fd = wbopen(path); if (fd < 0) return 0;
//     ... wbwrite(fd, header, n) ...; write_data(s, fd, 3, 0, off, a, b, nc);
//     return wbclose(fd);
#pragma once
#include <cstdio>

struct sigrec;

// Saves frames a..b-1 of the active signal in the current save type: the
// save command, which asks for the name and whether to replace a file of
// that name (screen side: defined with the FILE menu in file.cpp).
void savefile(long a, long b);
// Its parts that need no screen.  save_refused: 1 after its message when
// nothing can be saved (an empty segment, a save type without a writer).
// save_default_name: the name offered (80 characters).  save_named:
// writes the segment to name in the current save type; 1 after
// " Saved file '%s'." when the whole file stands under its name.
// What a whole save also writes beside the sound (the editor's tiers, as
// a TextGrid); false after its message when that failed, and the signal
// then still counts as not saved.  Installed by the FILE-menu code.
extern bool (*save_beside)(int row, const char* sound);
int save_refused(long a, long b);
// Called when a whole save has put entry row into the file path ("" when
// that file does not read back as these very samples): the editor's
// changed state (undo_saved).  Installed by the FILE-menu code.
extern void (*save_kept)(int row, const char* path);
// A note of a writer for the editor's log only (nullptr: dropped).
extern void (*save_log)(const char* text);
void save_default_name(char* name);
int save_named(const char* name, long a, long b);

// Creates the output (beside path) as a text stream and shows
// " writing (%s) output to file '%s' "; on failure " can't open file '%s' "
// (wait) and nullptr.
std::FILE* wtopen(const char* path);
// Flushes and closes a stream from wtopen; on success the file replaces
// path and 1 is returned.  On a write error the old file (if any) is kept,
// " Error writing file '%s'. " is shown (wait) and 0 is returned.
int wtclose(std::FILE* f);

// As wtopen, for byte files: a descriptor, negative on failure.
int wbopen(const char* path);
// Writes n bytes at the current position (gathered into large writes); 0
// when an earlier write of this output already failed.  Any failure is
// remembered and makes wbclose fail, so wbclose's result is the one that
// tells whether the file was saved.
int wbwrite(int fd, const void* p, long n);
// Marks the output of fd as failed (a writer that wrote through another
// library and learnt of an error): wbclose then keeps the old file.
void wbfail(int fd);
// Closes a descriptor from wbopen; 1 when the file is complete and in place
// of path, else 0 after " Error writing file '%s'. " (the old file kept).
int wbclose(int fd);

// Writes frames a..b-1 of record s, nc channels (clamped 1..8)
// interleaved, from byte offset: format 3 16-bit little-endian (big-endian
// when swap != 0), format 0 the low byte of each value.  Leaves fd open
// (the writer closes it).  0 when the range or format is wrong or a write
// already failed; a failure may also show only at wbclose.
int write_data(const sigrec& s, int fd, int format, int swap, long offset, long a, long b, int nc);

// Cuts name at its last "."; appends ex(file_type) when name has no ".".
void remext(char* name);
void defext(char* name);
