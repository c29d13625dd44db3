// Screenshots: the framebuffer as a 640 x 480 palette PNG file.
#pragma once
#include <cstdint>
#include <string>

// The 16 colours of the VGA palette as 0xRRGGBB.
extern const uint32_t vga_rgb[16];
// The colours the screen is shown in (window and screenshots): vga_rgb, or
// with the two-colour scheme those of a two-colour adaptor, which shows
// only the lowest bit of a colour: odd indices white, even ones black.
extern const uint32_t* scr_rgb;
void set_two_colour(bool on);

// Writes the w x h palette-index image pix (row-major) as an 8-bit palette
// PNG with the whole palette of the graphics layer (g_rgb: the 16 colours
// and the grey ramp).  Returns false with the reason in err.
bool png_write(const char* path, const uint8_t* pix, int w, int h, std::string& err);
