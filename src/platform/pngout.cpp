// Palette PNG writer over libpng; see pngout.h.  libpng (and zlib, which
// it pulls in) is loaded at the first screenshot (platform/dynlib.h): a run
// that writes none never maps either, which cost an eighth of a
// window-less start-up.
#include "platform/pngout.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

#include "platform/dynlib.h"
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

namespace {

// Every libpng function the writer calls.  png_jmpbuf is a macro over
// png_set_longjmp_fn, which is called by its own name here.
#define PNG_FUNCTIONS(X)                                                                  \
    X(png_create_write_struct) X(png_create_info_struct) X(png_destroy_write_struct)      \
    X(png_set_longjmp_fn) X(png_init_io) X(png_set_IHDR) X(png_set_PLTE) X(png_write_info) \
    X(png_write_row) X(png_write_end)
struct pngapi {
    PNG_FUNCTIONS(LIB_MEMBER)
};
pngapi pngl;

#define PNG_STR(n) PNG_STR2(n)
#define PNG_STR2(n) #n

// Loads libpng and fills pngl, once; false with the reason in err.
bool png_lib(std::string& err) {
    if (pngl.png_write_row) return true;
    pngapi t;
    // The library the build found, then the soname of the header's version.
    if (!lib_load("the PNG library",
                  {
#ifdef TAMRO_PNG_LIB
                      TAMRO_PNG_LIB,
#endif
                      "libpng" PNG_STR(PNG_LIBPNG_VER_DLLNUM) ".so." PNG_STR(PNG_LIBPNG_VER_SONUM)},
                  [&](void* lib, const char*& missing) { PNG_FUNCTIONS(LIB_FIND) }, err))
        return false;
    pngl = t;
    return true;
}

}  // namespace

bool png_write(const char* path, const uint8_t* pix, int w, int h, std::string& err) {
    if (!png_lib(err)) return false;
    const pngapi& p = pngl;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        err = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = p.png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? p.png_create_info_struct(png) : nullptr;
    if (!info) {
        p.png_destroy_write_struct(&png, nullptr);
        std::fclose(f);
        err = "out of memory writing a PNG file";
        return false;
    }
    if (setjmp(*p.png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        p.png_destroy_write_struct(&png, &info);
        std::fclose(f);
        err = std::string("cannot write ") + path;
        return false;
    }
    p.png_init_io(png, f);
    p.png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color pal[256];  // the whole palette: the 16 colours and the grey ramp
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = g_rgb(i);
        pal[i].red = png_byte(c >> 16);
        pal[i].green = png_byte(c >> 8);
        pal[i].blue = png_byte(c);
    }
    p.png_set_PLTE(png, info, pal, 256);
    p.png_write_info(png, info);
    for (int y = 0; y < h; ++y) p.png_write_row(png, const_cast<png_bytep>(pix + size_t(y) * w));
    p.png_write_end(png, nullptr);
    p.png_destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0) {
        err = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
