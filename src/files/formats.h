// Readers and writers of each file format.  Readers load into the active
// window; writers save frames a..b-1 of the active signal.
#pragma once

// Sampled-data formats.
void loadfile_ils(const char* path);
void loadfile_trn(const char* path);
void loadfile_snd(const char* path);
void loadfile_mat(const char* path);
void loadfile_wav(const char* path);
void loadfile_adf(const char* path);
void loadfile_noh(const char* path);
int savefile_ils(const char* path, long a, long b);
int savefile_snd(const char* path, long a, long b);
int savefile_mat(const char* path, long a, long b);
int savefile_wav(const char* path, long a, long b);
int savefile_adf(const char* path, long a, long b);
int savefile_noh(const char* path, long a, long b);
double rd_mat_val(int fd, int p, int swap);
int wr_mat_hdr(int fd, int m, int p, const char* name, int ncols, int mrows);

// Text formats.
void loadfile_lst(const char* path);
int valid_data(const char* line, float* value, int* isfloat);
int savefile_lst(const char* path, long a, long b);
int savefile_c(const char* path, long a, long b);
int savefile_plt(const char* path, long a, long b);
void rootfn(char* dst, const char* path);
