// Loading SDL2 at the first window; see sdl_api.h.
#include "platform/sdl_api.h"

#include "platform/dynlib.h"

sdlapi sdl;

namespace {
bool loaded = false;
}  // namespace

bool sdl_load(std::string& err) {
    if (loaded) return true;
    sdlapi t;
    // The library the build was configured with, then its plain soname
    // (the same library wherever the loader's path finds it).
    if (!lib_load("the SDL2 library",
                  {
#ifdef TAMRO_SDL2_LIB
                      TAMRO_SDL2_LIB,
#endif
                      "libSDL2-2.0.so.0"},
                  [&](void* lib, const char*& missing) { SDL_FUNCTIONS(LIB_FIND) }, err))
        return false;
    sdl = t;
    loaded = true;
    return true;
}

bool sdl_loaded() { return loaded; }
