// The screen font: 256 glyphs of 8 x 14 pixels, one byte per row (bit 7 is
// the left column), indexed by the editor's character code.
#pragma once
#include <cstdint>
#include <string>

constexpr int FONT_H = 14;
using fontglyphs = uint8_t[256][FONT_H];

// Reads a PSF1 or PSF2 console font (plain or gzip-compressed) of 8-pixel
// wide, 14-pixel high glyphs.  Character codes 32..126 and 160..255 are
// placed through the font's unicode table when it has one (as the same
// Latin-1 code points); other codes, and all codes of a font without a
// table, take the glyph of the same index.  On failure returns false with
// the reason in err and leaves out untouched.
bool font_load(const char* path, fontglyphs& out, std::string& err);
