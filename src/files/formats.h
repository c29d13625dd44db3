// Readers and writers of each file format.  Readers load into the record
// of a load job (loadfile.h), which the caller owns; writers save frames
// a..b-1 of the record s they are given (entry row of the signal table,
// whose number the ILS and MAT files keep); they change nothing in it but
// the plot writer's scan of its resolution.
//
// Readers take a file name chosen by loadfile's detection.  Sampled-data
// readers open it with rbopen, read their header and end in read_data, which
// reads the samples and closes the file; on a bad header they show their
// message, close the file and leave the record without a signal.  No header value sizes
// a buffer, a seek or a loop before it is checked.
//
// Writers (b > a, frames of s) return
//   1  the whole file was written and now stands under its name;
//   0  nothing was saved: the output could not be created, or a write failed
//      after it was opened.  The reason has already been shown on the message
//      line and an older file of that name is left as it was.
// savefile shows " Saved file '%s'." only for 1.  Byte writers open with
// wbopen, write their header, the samples with write_data (which leaves the
// descriptor open) and any trailer (the WAV pad byte), and finish with
// wbclose, whose result they return; text writers open with wtopen and
// finish with wtclose the same way.  (wbopen/wtopen, write_data and the two
// closing calls belong to savefile.)
#pragma once

struct load_job;
struct sigrec;

// Sampled-data formats.
void loadfile_ils(load_job& j, const char* path);
void loadfile_trn(load_job& j, const char* path);
void loadfile_snd(load_job& j, const char* path);
void loadfile_mat(load_job& j, const char* path);
void loadfile_wav(load_job& j, const char* path);
void loadfile_adf(load_job& j, const char* path);
void loadfile_noh(load_job& j, const char* path);
int savefile_ils(sigrec& s, int row, const char* path, long a, long b);
int savefile_snd(sigrec& s, int row, const char* path, long a, long b);
int savefile_mat(sigrec& s, int row, const char* path, long a, long b);
int savefile_wav(sigrec& s, int row, const char* path, long a, long b);
int savefile_adf(sigrec& s, int row, const char* path, long a, long b);
int savefile_noh(sigrec& s, int row, const char* path, long a, long b);

// Whether frames a..b-1 of s are unsigned 8-bit data held exactly by a
// byte: loaded, recorded or converted as unsigned 8-bit (dtype 0), still
// at 8 bits and zero level 128, every value in 0..255.  Only such data is
// written as 8-bit WAV, and brought to its 16-bit level in SND and FLAC.
struct sigrec;
bool held_unsigned8(const sigrec& s, long a, long b);

// Containers read through libsndfile (AIFF, FLAC, CAF, W64, RF64, NIST,
// Ogg, MP3, ...), detected by their magic numbers: sf_magic gives the file
// type of the n bytes at b of the file path of len bytes, or -1.  With
// shapes false it tries the containers known by a key at a fixed place;
// with shapes true those known only by a shape that other files may also
// have (SDS, HTK by its length, and MPEG audio without a tag, which is
// confirmed by opening path).  loadfile_sf reads any of them: integer
// samples by their top 16 bits, floats with +-1.0 as full scale (clamped
// beyond, and counted), channels 1-8 of wider files.  sf_loadable opens
// the file as loadfile_sf would and, when libsndfile refuses it, shows
// " Can't read '%s': <reason> " and returns false, so that the load can
// stop before the window loses its signal.
int sf_magic(const unsigned char* b, long n, long len, const char* path, bool shapes);
void loadfile_sf(load_job& j, const char* path);
bool sf_loadable(const char* path);
// 16-bit FLAC, 1 to 8 channels, at the signal's rate, written through
// libsndfile into the output that wbopen makes (unsigned 8-bit data at its
// 16-bit level, as the SND writer writes it).
int savefile_flac(sigrec& s, int row, const char* path, long a, long b);
// One MAT value of precision digit p (0..4) at the current position of fd,
// its bytes reversed first when swap is set.  A short read gives 0; a value
// that is not finite gives 0.
double rd_mat_val(int fd, int p, int swap);
// Writes one MAT matrix header (type 1000*m + 10*p, mrows, ncols, imagf 0,
// namlen) and the name with its zero byte, in the host byte order; returns
// the bytes written (20 + namlen), or 0 when the write failed.
int wr_mat_hdr(int fd, int m, int p, const char* name, int ncols, int mrows);

// Text formats.
void loadfile_lst(load_job& j, const char* path);
// 1 when line is a data line of an LST file, with its number in *value;
// sets *isfloat (never clears it) when the number was read as a decimal
// fraction and is not zero.
int valid_data(const char* line, float* value, int* isfloat);
int savefile_lst(sigrec& s, int row, const char* path, long a, long b);
int savefile_c(sigrec& s, int row, const char* path, long a, long b);
int savefile_plt(sigrec& s, int row, const char* path, long a, long b);
// The part of path after its last '/' or '\', cut at its first '.'; dst
// holds at least 80 characters.
void rootfn(char* dst, const char* path);
