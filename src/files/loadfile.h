// Loading: content-based type detection, the file-type table, the common
// sample reader and the resolution guess.
//
// A load goes loadfile -> guess_file_type -> the type's reader (formats.h),
// which opens the file with rbopen, parses its header in `buffer` and ends
// in read_data (or, for text, fills the samples itself and ends in
// show_signal).  read_data converts every sample to 16 bits, finishes the
// record and closes the file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "signal/edit.h"
#include "signal/summary.h"

enum ftype_code : int {
    FT_ILS, FT_C, FT_TRN, FT_LST, FT_PLT, FT_SND, FT_NOH, FT_MAT, FT_WAV, FT_TOK, FT_ADF,
    // Containers read through libsndfile (FLAC is also written through it).
    FT_AIFF, FT_FLAC, FT_CAF, FT_W64, FT_RF64, FT_NIST, FT_OGG, FT_MP3, FT_VOC, FT_IRCAM, FT_PAF, FT_SVX,
    FT_AVR, FT_MAT5, FT_PVF, FT_XI, FT_WVE, FT_HTK, FT_SDS,
    FT_COUNT
};
// The containers read through libsndfile: FT_AIFF .. FT_SDS.
constexpr bool ft_sflib(int t) { return t >= FT_AIFF && t < FT_COUNT; }
extern int file_type;   // type of the last load; the current save type (-1: none)
// The default rate of a load (-r), and the options that make every file
// headerless (-nh; -h with the header size).
extern int def_rate, no_header, head_size;

// File-type names ("ILS", "C", ...) and default extensions (".ils", ...).
// Any t outside 0..FT_COUNT-1 gives "?" and "" (so a failed load's -1 is safe).
const char* ft(int t);
const char* ex(int t);
// 1 when type t has a writer (savefile dispatches to it).
int ft_writable(int t);
// Calls the writer of type t on frames a..b-1 of record s (entry row): the
// writer's result, or -1 when t has none.
int ft_write(int t, sigrec& s, int row, const char* path, long a, long b);
// 1 when type t has a reader; ft_read calls the reader of j.type on path
// (into j.s): 1, or -1 when that type has none.
struct load_job;
int ft_readable(int t);
int ft_read(load_job& j, const char* path);

// Sample data types handed to read_data (the codes of the SND encoding
// field, plus 0 for unsigned 8-bit).
enum dtype_code : int { DT_U8, DT_ULAW, DT_S8, DT_S16, DT_S24, DT_S32, DT_F32, DT_F64, DT_COUNT };
constexpr int bps[DT_COUNT] = {1, 1, 1, 2, 3, 4, 4, 8};   // bytes per sample

// Settings of the headerless reader (custom load, -h, -nh): the editor's,
// which it hands to each load in load_opts.
extern int data_type, byte_swap, cust_head, cust_tail;

// The 1024-byte scratch area of detection, the header readers and writers
// and the block reader and writer: one per thread, one user at a time.
constexpr int BUFSZ = 1024;
extern thread_local unsigned char buffer[BUFSZ];

// What a load is told.  The readers read no setting from elsewhere, so
// loads with their own options may run at the same time on several threads.
struct load_opts {
    int def_rate = 10000;        // the rate of a file that gives none (-r)
    // The headerless reader: data type, byte swap, bytes skipped at the
    // start and at the end.
    int data_type = DT_S16, byte_swap = 0, cust_head = 0, cust_tail = 0;
    long maxframes = MAXFRAMES;  // longer files are cut here (with a message)
    // The token question of an ILS token file (the answer, at most size - 1
    // characters, into answer); without it every token is read.
    void (*ask)(const char* prompt, char* answer, int size) = nullptr;
    // A note for the editor's log only; without it the note is dropped.
    void (*log)(const char* text) = nullptr;
    // The signal is drawn next: a mono one has its waveform summary built
    // while it is read (load_job::sum), instead of in a pass of its own.
    bool summary = false;
};

// Smallest, largest and sum of a run of values (the resolution scan's
// figures; see scan_values): the figures the summary's block kernel gives.
using scan_sums = sum_figures;

// What a reader may add to its read_data call, for encodings the eight
// data types do not cover (A-law, the high half of 32-bit integers, floats
// at a fixed full scale or taken unchanged, column-major matrices).  Set in
// the job just before read_data, which takes it and clears it whatever
// happens.
//   conv   converts n file samples of bps[type] bytes each from src (in
//          the file's byte order; swap: each sample's bytes reversed) to the
//          n values stored in dst, in place of the type's own rule; float
//          types then take no peak scale.  src is not changed.
//   scale  (float types, no conv) a fixed scale in place of the peak's;
//          0 leaves the peak's.
//   after  runs on the job once the samples are stored in j.s and before
//          the record is finished (it may reorder them or lower nsamp).
//   scan   (with conv, the same conversion) also returns scan_values of
//          the n values it stored, found in the same pass; read_data uses
//          it in place of conv, which the readers of wide files take.
struct load_job;
struct read_hook {
    void (*conv)(const unsigned char* src, long n, int swap, int16_t* dst) = nullptr;
    scan_sums (*scan)(const unsigned char* src, long n, int swap, int16_t* dst) = nullptr;
    double scale = 0;
    void (*after)(load_job& j) = nullptr;
};

// A note about a loaded signal that its reader leaves for the caller to
// show once the signal is in place (a file shorter than its header, samples
// clamped, channels left out); info: the signal information is to be shown
// again after it.
struct load_note {
    std::string text;
    bool info = true;
};

// One load: its options, and the signal the reader made, which the caller
// owns and puts where it wants (the editor into a window of the signal
// table).  Messages a reader gives while it works (its loading message,
// errors, truncation) go through signal/report.h; notes about the result
// wait in notes.
struct load_job {
    load_opts o;
    int type = -1;        // the file type being read; the record's ftype
    sigrec s;             // the signal read (nsamp 0: none)
    read_hook hook;       // see read_hook
    bool stopped = false; // progress() asked to stop: s holds no signal
    std::vector<load_note> notes;
    // A column-major MAT matrix: its rows and the values the file holds.
    long mat_rows = 0, mat_present = 0;
    // With o.summary: the waveform summary of exactly the samples in s
    // (summed true), for sum_adopt once s is in its entry.
    sumchan sum;
    bool summed = false;
};
// Detection and reading of path in one call: detect_type, then the type's
// reader (ft_read) into j.s.  true when j.s holds a signal; j.type is the
// type found (-1: the file cannot be opened, or no reader takes it, after
// " Can't open '%s'." through report.h).
bool load_sound(const char* path, load_job& j);

// Format keys.
constexpr char adf_key[8] = "CSRE40";       // 6 characters and two zero bytes
constexpr int32_t snd_key = 0x2e736e64;     // little-endian bytes "dns."
constexpr char trn_key[4] = "TRN";
constexpr char zelt_key[6] = "ZELT_";       // with its zero byte

// Loads path into the active window (empty path: ask for a name).  custom != 0
// forces the headerless reader with the custom settings.  (The load
// command: it works with the screen, and lives with the FILE menu in
// file.cpp.)
void loadfile(const char* path, int custom);
// FILE Reload: loads the active window's file again, by its whole name and
// from the directory it was loaded from (the working directory is left as
// it was).  An empty name asks for one.  (file.cpp)
void reloadfile();
// The name the signal of entry row was loaded by (whole, even when the title
// keeps only 40 characters) and the absolute directory of that load ("" when
// the entry holds no loaded signal or was renamed since: then its title).
const char* load_name(int row);
const char* load_dir(int row);
// Reports " Can't open '%s'." for path, or that it is not a regular file
// when the last open of this thread refused it for that (reset: forget that).
void cant_load_msg(const char* path);
void cant_load_reset();
// File type of path by content: 0, 2, 3, 5, 6, 7, 8 or 10; -1 when the file
// cannot be opened, is empty, or is not a regular file or character device
// (never waits: see rbopen).  Only the bytes actually read are examined.
// -h makes every file headerless (setting cust_head to its size), -nh too.
int guess_file_type(const char* path);
// The type of path by its content alone (as guess_file_type without -h and
// -nh); safe on any thread.
int detect_type(const char* path);
// Opens path read-only without blocking (a FIFO, socket or directory is
// refused, a device reads what it has at once) and resets the job's record
// (rates def_rate, time now, kind 0, name = first 40 characters of path,
// marks blank).  The descriptor, or -1 after " Can't open '%s'." (wait).
int rbopen(load_job& j, const char* path);
// Length of the open file in bytes (read position unchanged); -1 on error.
long file_len(int fd);
// Reads up to n bytes at byte offset into p (seek + full read); bytes read,
// 0 at end of file or on error (also for a negative offset).
long rdat(int fd, long offset, void* p, long n);
// Frames granted for the job's record: n clipped to j.o.maxframes (with
// " Truncating signal from %ld to %ld samples.", and in the log a note on
// how to raise the limit), then sig_alloc.  0 on failure (n <= 0 reports
// " No signal.").
long newsize(load_job& j, long n, int nc);
// Reads nframes frames of nc channels (clamped 1..8) of data type `type`
// from byte offset into j.s, converting to 16 bits (swap: bytes of each
// sample reversed first).  Reports msg once the frames are granted,
// finishes with finish_signal, and always closes fd.  A file shorter than
// promised gives the frames present (and a note).  A type outside 0..7 is
// refused.  When progress() asks to stop, j.stopped is set and j.s holds no
// signal.
void read_data(load_job& j, int fd, int type, long offset, long nframes, int nc, int swap, const char* msg);
// Converts n samples of data type `type` (0..7) from src, in the file's
// byte order (swap: the bytes of each sample reversed), to 16-bit values in
// dst, as read_data stores them; scale multiplies float values (types 6, 7).
// src holds n * bps[type] bytes; dst n values.  Pure: no state, no messages.
void cvt_samples(int type, int swap, const unsigned char* src, long n, double scale, int16_t* dst);
// Scale for float data (types 6, 7): 32767 / the largest magnitude among the
// first total values, 1 when that is 0.  NaN and infinities count as 0.
double scale_in(int fd, int type, long offset, long nframes, int swap, long total);
// Nonzero: read_data reads regular files in blocks instead of mapping them
// (for the tests, which run both ways).
extern int map_off;
// Runs f(i) for i = 0..n-1 in blocks of a fixed length, so that the compiler
// vectorises each block's loop (the tail runs one by one); the sample
// converters of the readers and writers use it.
template <class F>
inline void blockwise(long n, F f) {
    constexpr long B = 32;
    long i = 0;
    for (; i + B <= n; i += B)
        for (long j = 0; j < B; j++) f(i + j);
    for (; i < n; i++) f(i);
}
// Tests: called with the file just before its samples are read, once they
// are mapped when they are (to shorten it under the mapping or the reads).
extern void (*map_hook)(int fd);
// Smallest, largest and sum of the n > 0 values at d (the resolution
// scan's figures).  Pure.
scan_sums scan_values(const int16_t* d, long n);
// The figures b of a run after those a of the runs before it (first: a
// holds nothing yet and becomes b).  Pure.
void add_sums(scan_sums& a, const scan_sums& b, bool first);
// Finishes the record a reader filled: resolution scan, marks beyond the
// frames dropped, Home and End, the zero level in the end frame.  known,
// when given, holds the scan_values figures of exactly its nsamp * nchan
// samples, found while they were read, so the scan need not pass over them
// again.
void finish_signal(sigrec& s, const scan_sums* known = nullptr);
// Sets smin, smax, bits and zero of entry row (of record s) from its samples.
void scan_signal(int row);
void scan_record(sigrec& s);
// G.711 mu-law byte to a 16-bit linear value (-32124..32124).
int ulaw2linear(int byte);
// G.711 A-law byte to a 16-bit linear value (-32256..32256).
int alaw2linear(int byte);
// n mu-law or A-law bytes from src expanded into dst, each value exactly
// ulaw2linear / alaw2linear of its byte.  Pure.
void ulaw_samples(const unsigned char* src, long n, int16_t* dst);
void alaw_samples(const unsigned char* src, long n, int16_t* dst);
// n > 0 bytes of type DT_ULAW or DT_U8 expanded into dst as cvt_samples
// does, returning scan_values of the values stored: one pass over them
// where the processor has AVX2.  Pure.
scan_sums bytes8_samples_scan(int type, const unsigned char* src, long n, int16_t* dst);
// n A-law bytes expanded as alaw_samples does, returning scan_values of the
// values stored (one pass where the processor has AVX2).  Pure.
scan_sums alaw_samples_scan(const unsigned char* src, long n, int16_t* dst);
// simd_off, simd_avx2() and simd_avx512() (platform/cpu.h) choose the
// conversion kernels' paths.

// Byte order.  The buffer routines work in place on n items.
void wswapb(void* buf, long n);   // 16-bit words
void lswapb(void* buf, long n);   // 32-bit words
void dswapb(void* buf, long n);   // 64-bit words
int32_t exchange(int32_t x);      // the 4 bytes of x reversed
void exch_snd_hdr(void* hdr);     // exchange() on the first six words
// Little-endian fields at any byte address.
int16_t get16(const void* p);
int32_t get32(const void* p);
void put16(void* p, int v);
void put32(void* p, int32_t v);

void reset_loadfile();
