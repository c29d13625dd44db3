// Loading: content-based type detection, the file-type table, the common
// sample reader and the resolution guess.
#pragma once
#include <cstdint>

enum ftype_code : int { FT_ILS, FT_C, FT_TRN, FT_LST, FT_PLT, FT_SND, FT_NOH, FT_MAT, FT_WAV, FT_TOK, FT_ADF, FT_COUNT };
extern int file_type;   // current save type

void loadfile(const char* path, int custom);
int guess_file_type(const char* path);
int rbopen(const char* path);
long file_len(int fd);
long newsize(int row, long n, int nc);
void read_data(int fd, int type, long offset, long nframes, int nc, int swap, const char* msg);
void show_signal();
void scan_signal(int row);
int ulaw2linear(int byte);
void reset_loadfile();
