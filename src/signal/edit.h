// The signal table and the window table, their sample buffers, and the
// segment-editing commands that work on them.
//
// Six entries: 0 is the clip window, 1..5 the user's windows.  A sample
// buffer holds nsamp frames of nc interleaved 16-bit channels plus one end
// frame (the zero level, or the last bin of an FFT spectrum), so element
// i*nc + j is channel j of frame i for 0 <= i <= nsamp.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "signal/tier.h"

constexpr int NWIN = 6;            // entries in sig and win
constexpr int MAXFRAMES = 1048576;     // default frame limit (2^20)
constexpr int MAXFRAMES_TOP = 134217728; // highest frame limit TAMRO_MAXFRAMES may set (2^27)
// Largest nsamp of every entry: MAXFRAMES, or TAMRO_MAXFRAMES when it was
// given and lies in MAXFRAMES..MAXFRAMES_TOP.  Every limit on frames reads it.
extern int maxframes;
// The frame limit text asks for, or 0 when it is not a whole decimal number
// in MAXFRAMES..MAXFRAMES_TOP.
int parse_maxframes(const char* text);
// Sets maxframes from TAMRO_MAXFRAMES (start-up and tamro_reset); a refused
// value keeps the default and says so on standard error, once per run.
void maxframes_init();
constexpr int NMARK = 32;          // marks per signal
// Mark indices with a fixed meaning (0..25 are the letters A..Z).
enum : int { MK_HOME = 26, MK_END = 27, MK_CURSOR = 28, MK_SELECT = 29, MK_SELECT1 = 30, MK_SELECT2 = 31 };

struct sigrec {
    char name[41] = {};      // title, at most 40 characters (name[40] is always 0)
    int16_t tmag = 0;        // digits of the duration in microseconds, minus one
    int16_t smin = 0, smax = 0;  // sample range as last scanned
    std::unique_ptr<int16_t[]> data;  // sample buffer (see above)
    std::size_t datalen = 0; // int16 elements allocated in data
    int16_t zero = 0;        // zero level
    int16_t bits = 0;        // ADC resolution; <= 0 unknown
    int32_t nsamp = 0;       // frames; 0 = no signal
    int32_t ctime = 0;       // creation time, seconds since 1970
    int32_t adrate = 0;      // sampling rate, Hz
    int32_t darate = 0;      // playback rate, Hz
    int32_t mark[NMARK] = {};  // frame positions, -1 = unset
    uint8_t ftype = 0;       // index into the file-type table
    uint8_t dtype = 0;       // sample data type of the file (0..7)
    uint8_t swap = 0;        // 1 if the file's samples were byte-swapped
    uint8_t kind = 0;        // 0 waveform, 1 FFT spectrum
    int8_t nchan = 0;        // interleaved channels as stored (see sig_nc)
    // Where the signal was loaded from, kept in memory only (never in a
    // file's copy of the record): the name as it was given to the load,
    // whole, and the absolute directory it was taken relative to.  Empty for
    // a signal that was not loaded.  Reload and Save use them (loadfile.h).
    std::string lname, ldir;
    // Annotation tiers, in seconds at adrate (signal/tier.h).  The edits
    // move them with the frames; undo keeps them with the record's fields.
    tierset tiers;
};

struct winrec {
    int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // the window's box in pixels
    int16_t chsep = 0;       // draw channels in separate bands
    int32_t vstart = -1;     // first frame of the view, -1 = not yet set
    int32_t vend = -1;       // end of the view, -1 = not yet set
    int32_t wcurs = 0;       // cursor frame kept while the window is inactive
};

extern sigrec sig[NWIN];
extern winrec win[NWIN];
extern int aw, fsw, lsw, nsw, clpwin, win_num, seg_mark1, seg_mark2;

// Clamped channel count used by every loop over a buffer: nchan if 1..8,
// 1 below, 8 above.
constexpr int clamp_nc(int nchan) { return nchan < 1 ? 1 : (nchan > 8 ? 8 : nchan); }
inline int sig_nc(const sigrec& s) { return clamp_nc(s.nchan); }
inline int sig_nc(int row) { return sig_nc(sig[row]); }

// Set the record's name from text: at most 40 characters are kept.
void setname(sigrec& s, const char* text);
// Writes the zero level into every channel of the end frame (frame nsamp,
// which the buffer must hold).
void put_end_frame(sigrec& s);
// The sample data type of samples held at resolution bits and zero level
// zero, as writers go by it: 0 (unsigned 8-bit) for 8 bits about 128, else
// 3 (16-bit).
constexpr uint8_t held_dtype(int bits, int zero) { return bits == 8 && zero == 128 ? 0 : 3; }
// Frame position p is a real position of entry row: 0 <= p <= nsamp.
inline bool frame_ok(int row, long p) { return p >= 0 && p <= sig[row].nsamp; }

// Gives entry row a buffer for n frames of nc channels, keeping the start of
// the old contents (the buffer it has already, when that holds the room and
// is at most twice a fresh one).  1 on success; 0 (entry unchanged) when n is outside
// 1..maxframes or memory runs out (the latter with " Memory allocation error. ").
int sigsize(int row, long n, int nc);
// The same for record s, which need not be in the table (a load's own
// record), with limit in place of maxframes; the summary is not touched.
// Safe on any thread for a record of its own.
int sig_alloc(sigrec& s, long n, int nc, long limit);
// The two halves of sigsize: whether entry row's buffer already holds the
// room for n frames of nc channels (sigsize then keeps it), and a fresh
// buffer for them (room *len values, the spare one when it fits; null after
// " Memory allocation error. ").  A worker that fills a new buffer itself
// (a long paste, which can then stop with the entry untouched) uses these.
bool sig_has_room(int row, long n, int nc);
std::unique_ptr<int16_t[]> sig_fresh(long n, int nc, std::size_t* len);
// Empties entry row (nsamp 0, marks reset, view 0..0) and redraws.
void sigdel(int row);
// Entry dst takes the rates of entry src.
void copy_rate(int dst, int src);
// Test seam: when positive, that many following sigsize allocations fail.
extern int sigsize_fail;
// How many sigsize calls have failed for memory since start-up.
extern std::atomic<int> sigsize_nomem;
// Releases every buffer (exit path and test reset).
void sig_free_all();
// Keeps p (room for len values) as the one spare buffer, in place of the
// one kept before; null drops it.  The next sigsize that needs a new buffer
// of at most len and at least len / 2 values takes it instead of fresh
// memory, whose first touch (a page fault every 4 KB) costs more than the
// load that fills it.  The undo history gives its dropped buffers here.
void sig_spare(std::unique_ptr<int16_t[]> p, std::size_t len);
void reset_edit();

// Format of a signal made from nothing by inserting silence: 16 bits, zero 0.
extern int def_bits, def_zero;

// Frame of mark k of entry row, or -1 when k is not a mark index or the mark
// is unset or lies outside 0..nsamp (a stale position is never trusted).
long mark_at(int row, int k);
// Sets every mark of entry row that lies outside 0..nsamp to -1.
void drop_bad_marks(int row);
// Time in seconds of frame f of entry row (at its adrate; 0 without a rate).
double frame_secs(int row, long f);
// Nearest frame of time t of entry row, clamped into 0..nsamp.
long secs_frame(int row, double t);
// After an edit: the tiers of entry row fitted to its length (tiers_fit).
void tiers_follow(int row);
// Frames a..b-1 of entry row lie in its signal and its buffer holds them.
bool seg_ok(int row, long a, long b);
bool seg_ok(const sigrec& s, long a, long b);

// One command of a menu: the item text (nullptr for a key with no item),
// its hot key and the command it runs.
struct menucmd {
    const char* item;
    int key;
    void (*run)();
};
// Shows the menu of the table and runs the command whose key was answered;
// returns the answer.
int run_menu(const char* title, const menucmd* cmds, int ncmds);

// Segment editing (EDIT menu).
void editquery();
void copyseg();
void cutseg();
void delseg();
void pasteseg();
void replace();
void nsrtzero();
void blkxtnd();
void editsamp();
// The three buffer workers return 1 when they changed anything.
// Copies the active signal's frames from mark m1 up to mark m2 into entry
// row (a fresh signal named after the segment).
int saveseg(int row, int m1, int m2);
// Inserts all of entry src in front of mark mat of the active signal; mark
// mnew (or none for -1) then marks the start of the inserted block.
int nsrtwave(int src, int mnew, int mat);
// Removes the frames from mark m1 up to mark m2 (m1's frame first) of row.
int delewave(int row, int m1, int m2);
