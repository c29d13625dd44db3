// The min/max summary of each signal entry's samples, which lets a waveform
// of a million frames be drawn from a few thousand table entries.
//
// For every channel of an entry the summary holds the least and greatest
// sample of each whole block of SUM_B1 frames, and of each whole group of
// SUM_B2 frames (SUM_B2 / SUM_B1 blocks): about 3 % of the buffer's size.
// A range query reads the whole groups and blocks inside the range from the
// tables and the partial blocks at its two ends from the samples.
//
// The summary is built lazily, at the first draw that asks for it, and is
// valid only for the buffer it was built from.  Every change to an entry's
// samples calls sum_touch(row) (sigsize does, and each worker that writes
// samples in place); besides, sum_get checks the buffer's address, length,
// frame and channel counts, so a summary never outlives its buffer.  A stale
// or missing summary is never read: sum_get then rebuilds it, or gives
// nothing, and the waveform is scanned sample by sample.  Builds without
// NDEBUG also compare a summary that claims to be current with a fresh one
// at every sum_get, and name the entry on standard error when a change
// missed its sum_touch; with sum_check_abort set (sanitizer builds, and the
// tests, which set it) the program then ends with abort() instead of
// repairing the summary, so the fault cannot pass unseen.
#pragma once
#include <cstdint>
#include <vector>

constexpr long SUM_B1 = 64;    // frames per block
constexpr long SUM_B2 = 4096;  // frames per group (a whole number of blocks)

// One channel's tables: lo1[i], hi1[i] over frames SUM_B1 i ... SUM_B1 i +
// SUM_B1 - 1 (whole blocks only), lo2[g], hi2[g] over frames SUM_B2 g ...
// SUM_B2 g + SUM_B2 - 1 (whole groups only).
struct sumchan {
    std::vector<int16_t> lo1, hi1, lo2, hi2;
};

// Least and greatest of p[k stride] for frames k = a ... b (0 <= a <= b,
// all of them below the frame count the tables t were built for, and p
// the channel's first sample).  Pure: reads t and p only.
void sum_range(const sumchan& t, const int16_t* p, int stride, long a, long b, int& lo, int& hi);

// The least and greatest value of each pixel column of a waveform of n
// frames p[k stride] (k = 0 ... n - 1) drawn over w columns, for n >= 2 w
// (fewer frames are drawn as a line through them, not as columns).  Column
// j (0 ... w - 1) spans the frames from the first one it reaches to the
// first one of the next column, the last column to frame n - 1: the frames
// of g_drawwave's bars.  With tables t of the channel (p then holds its
// frame first), whole blocks are read from them, else every sample is
// scanned; the values are the same.  Pure: reads t and p, writes lo[0 ...
// w - 1] and hi[0 ... w - 1].
void sum_columns(const sumchan* t, const int16_t* p, int stride, long first, long n, int w,
                 int* lo, int* hi);

// Builds t for n frames of p[k stride].  Pure, apart from t; throws
// std::bad_alloc when the tables cannot be had.
void sum_build(sumchan& t, const int16_t* p, int stride, long n);

// The least and greatest of each of the nb whole blocks of SUM_B1
// consecutive values at p (one channel, stride 1) into lo[0 ... nb - 1] and
// hi[0 ... nb - 1]; returns the least and greatest of all the values and
// their sum (nb > 0; with nb 0 the figures are 0).  One pass, in
// AVX2 where the processor has it (simd_off set: the plain loop).  A
// reader calls it on each block it has just stored, while the values are
// in the cache, and so builds the tables without a pass of their own.
// Pure.
struct sum_figures {
    int lo, hi;
    long long sum;
};
sum_figures sum_blocks(const int16_t* p, long nb, int16_t* lo, int16_t* hi);
// The group tables lo2, hi2 of t from its block tables lo1, hi1, which
// hold the n / SUM_B1 blocks of n frames.  Pure, apart from t.
void sum_groups(sumchan& t, long n);
// Tables t, built by the reader from exactly the samples entry row now
// holds (one channel), become its current summary, as sum_get would have
// built them; tables that do not fit the entry are dropped.
void sum_adopt(int row, sumchan&& t);

// The samples of entry row changed (or its buffer was replaced): its
// summary is dropped and will be rebuilt when next asked for.
void sum_touch(int row);
// Entries a and b were exchanged: so are their summaries.
void sum_swap(int a, int b);
// A number that changes at every sum_touch(row) and follows sum_swap: other
// views kept from an entry's samples (the spectrogram) hold while it stays.
uint64_t sum_stamp(int row);
// Channel j's tables for entry row as its samples are now, built if need
// be; nullptr when the entry is too short to gain from one or no memory
// could be had (the caller then scans the samples).
const sumchan* sum_get(int row, int j);
void reset_summary();
// Test seam: while 0, sum_get gives nothing, so waveforms are drawn from
// their samples alone (the reference the summary's drawing is held to).
extern int sum_enabled;
// Whether a stale summary found by the self-check of builds without NDEBUG
// ends the program (abort) rather than being rebuilt.
extern int sum_check_abort;
// Whether entry row's summary claims to be current but differs from one
// built afresh from its samples (a sample change that missed sum_touch).
// For the tests and the self-check; costs a full build of the tables.
bool sum_stale(int row);
