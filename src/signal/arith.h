// Arithmetic on the samples and marks of a signal, as pure functions on the
// caller's buffers: the sample changes of MODIFY (offset, rescale, invert,
// remove DC, compress, centre-clip, reverse, add), the change of resolution
// and zero level, and the frame and mark moves of the segment edits.  No
// globals, no messages, no table: the commands that own the dialog, the
// marks of an entry, undo and the redraw call these.
//
// A run is n consecutive 16-bit samples (for a segment of frames a .. b-1 of
// nc channels, the (b - a) * nc samples from element a * nc: channels are not
// told apart).  Results are stored as their low 16 bits with no saturation;
// real results are truncated toward zero first.  A function that takes a
// typed value returns false, changing nothing, for a value it refuses.
#pragma once
#include <cstdint>

// Low 16 bits of an integer (32768 is stored as -32768).
constexpr int16_t samp_low16(long long v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }
// Low 16 bits of a real value truncated toward zero, reduced modulo 65536
// while still in floating point so no conversion can overflow; 0 when the
// value is not finite.
int16_t samp_trunc16(double x);

// s := s + trunc(amount).  Refused: 0 and values that are not finite.
bool samp_offset(int16_t* v, long n, double amount);
// s := trunc(zero + f (s - zero)).  Refused: 0, |f| > 1e300 (the product
// could leave double precision), not finite.
bool samp_scale(int16_t* v, long n, int zero, double f);
// s := 2 zero - s (mirror about the zero level).
void samp_invert(int16_t* v, long n, int zero);
// s := s - m, m the mean of s - zero rounded half away from zero.  Returns m
// (0 for an empty run, which is left alone).
long samp_rmdc(int16_t* v, long n, int zero);
// Power law about the zero level that keeps full scale: with
// K = 2^((1 - e)(bits - 1)) and d = s - zero, s := trunc(zero + K d^e) for
// d > 0, trunc(zero - K (-d)^e) for d < 0.  Refused: e outside 0 .. 1, not
// finite, or a K that is not finite.
bool samp_compress(int16_t* v, long n, int zero, int bits, double e);
// s := zero where -t < s - zero < t.  Refused: 0 and values that are not
// finite (a negative threshold is accepted and changes nothing).
bool samp_clip(int16_t* v, long n, int zero, double t);
// t[i] := t[i] + (f[i] - fzero) for i below the shorter of nt and nf, in
// storage order.  Returns the number of samples changed.
long samp_add(int16_t* t, long nt, const int16_t* f, long nf, int fzero);

// Value v of resolution ob and zero level oz at resolution bits and zero
// level zero: zero + (v - oz) / 2^(ob - bits) when the resolution falls (the
// division truncating toward zero), zero + (v - oz) * 2^(bits - ob) when it
// rises, v + (zero - oz) when it stays.  Exact integer arithmetic whatever
// the distance between the two resolutions: a quotient of a 17-bit
// difference by 2^31 or more is 0, and a product by 2^16 or more has its
// low 16 bits 0.
constexpr int16_t rescale_value(int v, int ob, int oz, int bits, int zero) {
    const int shift = bits - ob;
    const int64_t d = static_cast<int64_t>(v) - oz;
    int64_t r = d;
    if (shift < 0) r = -shift >= 31 ? 0 : d / (int64_t{1} << -shift);
    else if (shift > 0) r = shift >= 16 ? 0 : d * (int64_t{1} << shift);
    return samp_low16(zero + r);
}
// Every sample of the run through rescale_value.
void samp_rebits(int16_t* v, long n, int ob, int oz, int bits, int zero);

// Frames of nc interleaved channels.  Frames a .. b-1 of buf in reverse
// order, each keeping its channels in order.
void frames_reverse(int16_t* buf, long a, long b, int nc);
// buf holds nd frames and has room for nd + n: frames p .. nd-1 move up by n
// frames, and frames p .. p+n-1 then hold the n frames of src or, when src
// is null, fill on every channel.
void frames_insert(int16_t* buf, long nd, int nc, long p, long n, const int16_t* src, int16_t fill);
// Frames b .. nd-1 of buf move down to frame a (the frames a .. b-1 go).
void frames_delete(int16_t* buf, long nd, int nc, long a, long b);

// Positions (marks, or a view's ends) after an edit; -1 means unset and
// stays so.  After frames were inserted at p: each position >= p moves up
// by n.
void marks_insert(int32_t* m, int count, long p, long n);
// After frames a .. b-1 were deleted: a position inside becomes -1, one at
// or after b moves down by b - a.
void marks_delete(int32_t* m, int count, long a, long b);
// After frames a .. b-1 were reversed: a position m inside moves to
// a + b - 1 - m.
void marks_reverse(int32_t* m, int count, long a, long b);
