// Palette PNG writer over libpng; see pngout.h.
#include "platform/pngout.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

#include "ui/g_grx.h"

const uint32_t vga_rgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {
const uint32_t two_rgb[16] = {
    0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF,
    0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF,
};
}  // namespace

const uint32_t* scr_rgb = vga_rgb;

void set_two_colour(bool on) { scr_rgb = on ? two_rgb : vga_rgb; }

bool png_write(const char* path, const uint8_t* pix, int w, int h, std::string& err) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        err = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(f);
        err = "out of memory writing a PNG file";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        err = std::string("cannot write ") + path;
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color pal[256];  // the whole palette: the 16 colours and the grey ramp
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = g_rgb(i);
        pal[i].red = png_byte(c >> 16);
        pal[i].green = png_byte(c >> 8);
        pal[i].blue = png_byte(c);
    }
    png_set_PLTE(png, info, pal, 256);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(pix + size_t(y) * w));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0) {
        err = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
