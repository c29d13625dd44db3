// The consistency rules that every command keeps in the signal and window
// tables (no test framework needed: the fuzz targets use it too).
#pragma once
#include <string>

// Empty when the rules hold, else the first one broken with the entry and
// the values: for every entry 0 <= vstart <= vend <= nsamp <= 1048576 once
// laid out, every set mark within 0..nsamp; for a signal [Home] = 0 and
// [End] = nsamp, a buffer for nsamp + 1 frames of the clamped channel count
// and (for a waveform) the end frame at the zero level; the shown range
// fsw..lsw agrees with nsw and holds the active window, and no window past
// it holds a signal.
std::string table_fault();
