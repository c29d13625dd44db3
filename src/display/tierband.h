// The tier band: a strip at the bottom of a signal window that shows the
// active tier of its signal (labels centred in their intervals, clipped to
// the view), with the boundaries drawn as lines through the waveform or
// spectrogram above it.  F11 shows or hides it in every window.
#pragma once
#include <string>
#include <string_view>

extern int band_on;  // 1: windows whose signal has tiers show the band

// Height in pixels of window i's band (0 when it shows none).
int band_height(int i);
// Draws window i's band and boundary lines (after its waveform).
void band_draw(int i);
// Scroll mode's band of the active window: frame page + k in column k for
// columns 0 .. columns - 1, the band in rows top .. top + band_height(aw)
// across the screen, the boundary lines from row wave_top down to it.
void band_draw_sm(int page, int columns, int wave_top, int top);
// Whether pixel row y lies in the active window's band.
bool band_hit(int y);
// A label as the screen font draws it: each character that is ASCII or
// Latin-1 as its code, every other character as '?'.
std::string label_screen(std::string_view utf8);
// Whether every character of the label has a code on the screen.
bool label_shows_whole(std::string_view utf8);
void reset_tierband();
