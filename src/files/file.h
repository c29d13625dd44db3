// FILE menu, the file-name dialog and the signal information message.
#pragma once

void filequery();
void save_as();
void savefileseg();
void custom_load();
void sigmsg(int row);
void get_file_name(const char* prompt, char* name, int maxlen);
void cdcpfn(char* dst, const char* path);
void trim(char* s);
int change_dir(const char* path);
void reset_file();

// The editor's side of a load (loadfile.h has the readers).
#include "files/loadfile.h"
// The settings of the editor now as a load's options: the default rate,
// the custom-load settings, the frame limit, the token question on the
// message line and the log.  row: the entry the load goes into; into a
// window on the screen a mono signal has its waveform summary built while
// it is read.
load_opts editor_load_opts(int row = -1);
// Puts the signal a load made into entry row: the record (with its buffer)
// in place of the row's, the whole signal in view, the summary renewed, the
// cursor in the middle of what fits, the redraw and the signal information,
// then the load's notes.
void load_place(int row, load_job& j);
// Reads path with the reader of type t and puts what it read into entry
// row (load_place): 1; 0 when the reader gave no signal (the row is left
// as it was), 2 when the load was stopped, -1 when t has no reader.
int load_into(int row, int type, const char* path);
