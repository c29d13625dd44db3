// Loading SDL2 at the first window; see sdl_api.h.
#include "platform/sdl_api.h"

#include <dlfcn.h>

sdlapi sdl;

namespace {

bool loaded = false;

// The library the build was configured with, then its plain soname (the
// same library wherever the loader's path finds it).
const char* const candidates[] = {
#ifdef TAMRO_SDL2_LIB
    TAMRO_SDL2_LIB,
#endif
    "libSDL2-2.0.so.0",
};

}  // namespace

bool sdl_load(std::string& err) {
    if (loaded) return true;
    void* lib = nullptr;
    for (const char* name : candidates) {
        lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (lib) break;
    }
    if (!lib) {
        const char* why = dlerror();
        err = std::string("cannot load the SDL2 library: ") + (why ? why : "not found");
        return false;
    }
    sdlapi t;
    bool ok = true;
#define SDL_API_FIND(f)                                                        \
    t.f = reinterpret_cast<decltype(t.f)>(dlsym(lib, #f));                     \
    if (!t.f && ok) {                                                          \
        err = "the SDL2 library has no function " #f;                          \
        ok = false;                                                            \
    }
    SDL_FUNCTIONS(SDL_API_FIND)
#undef SDL_API_FIND
    if (!ok) {
        dlclose(lib);
        return false;
    }
    // The library stays loaded for the rest of the run: SDL keeps threads
    // and handlers of its own that must not lose their code.
    sdl = t;
    loaded = true;
    return true;
}

bool sdl_loaded() { return loaded; }
