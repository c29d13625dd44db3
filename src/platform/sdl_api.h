// The SDL2 library, loaded only when it is first needed (a window opened,
// the computer's sound started): a run without either (TAMRO_VIDEO=headless,
// the tests, scripted checks) never maps SDL and the many libraries it
// pulls in, which would cost most of its start-up time.
//
// Every SDL function the program calls is named once, in SDL_FUNCTIONS
// below; the table `sdl` holds one pointer per name, typed from SDL's own
// header, and is filled by sdl_load() (through platform/dynlib.h).  Code calls sdl.SDL_Init(...) and so
// on.  A new SDL function (the sound backend's, say) is one more name in
// the list.  SDL's macros that stand for functions (SDL_BlitScaled) are
// listed under the function they expand to (SDL_UpperBlitScaled).
#pragma once
#include <SDL.h>

#include "platform/dynlib.h"

#include <string>

#define SDL_FUNCTIONS(X)                                                              \
    X(SDL_Init) X(SDL_Quit) X(SDL_GetError) X(SDL_SetHint) X(SDL_GetCurrentVideoDriver) \
    X(SDL_CreateWindow) X(SDL_DestroyWindow) X(SDL_GetWindowSize)                        \
    X(SDL_SetWindowMinimumSize) X(SDL_GetWindowSurface) X(SDL_UpdateWindowSurface)       \
    X(SDL_CreateRGBSurfaceWithFormat) X(SDL_FreeSurface) X(SDL_LockSurface)              \
    X(SDL_UnlockSurface) X(SDL_FillRect) X(SDL_MapRGB) X(SDL_UpperBlitScaled)            \
    X(SDL_PollEvent) X(SDL_PushEvent) X(SDL_StartTextInput) X(SDL_GetTicks) X(SDL_Delay)    \
    X(SDL_WasInit) X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_GetNumAudioDevices)      \
    X(SDL_GetCurrentAudioDriver) X(SDL_OpenAudioDevice) X(SDL_CloseAudioDevice)             \
    X(SDL_PauseAudioDevice) X(SDL_GetModState)

struct sdlapi {
    SDL_FUNCTIONS(LIB_MEMBER)
};
extern sdlapi sdl;

// Loads the library and fills `sdl`, once; later calls return at once.
// False, with the library's reason in err, when it or one of the functions
// cannot be found; the table is then left empty and the call may be
// repeated.
bool sdl_load(std::string& err);
// True once sdl_load has succeeded in this process.
bool sdl_loaded();
