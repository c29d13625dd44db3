// The screen font: 256 glyphs of 8 x 14 pixels, one byte per row (bit 7 is
// the left column), indexed by the editor's character code.
#pragma once
#include <cstddef>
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

// The same for the bytes of a PSF font already in memory (not compressed);
// name stands for the file in the reasons given.
bool font_parse(const uint8_t* data, size_t n, const char* name, fontglyphs& out, std::string& err);

// The built-in screen font: the default console font, decompressed when the
// program was built.  builtin_font_size is 0 when the build found none.
extern const uint8_t builtin_font[];
extern const size_t builtin_font_size;
