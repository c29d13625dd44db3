// Libraries loaded at their first need instead of at every start: the SDL2
// library (a window, the computer's sound), libsndfile (a container file),
// libpng (a screenshot) and zlib (a compressed font named in TAMRO_FONT).  A run that needs none of them never maps them
// and the libraries they pull in.
//
// Each library names the functions it is called through once, in a list
// macro; a table holds one pointer per name, typed from the library's own
// header, and is filled by lib_load:
//
//   #define PNG_FUNCTIONS(X) X(png_create_write_struct) X(png_write_row) ...
//   struct pngapi { PNG_FUNCTIONS(LIB_MEMBER) };
//   pngapi t;
//   bool ok = lib_load("the PNG library", {"libpng16.so.16"},
//                      [&](void* lib, const char*& missing) { PNG_FUNCTIONS(LIB_FIND) }, err);
//
// Plain dlopen and dlsym: no screen, no messages, usable by the core.
#pragma once
#include <initializer_list>
#include <string>

// One member of a table: the pointer to function f, typed from its header.
#define LIB_MEMBER(f) decltype(&::f) f = nullptr;
// Fills member f of the table t from lib (inside lib_load's finder); the
// first name the library lacks is kept in missing.
#define LIB_FIND(f)                                                          \
    t.f = reinterpret_cast<decltype(t.f)>(lib_symbol(lib, #f));              \
    if (!t.f && !missing) missing = #f;

// The address of the symbol name in lib, nullptr when it has none.
void* lib_symbol(void* lib, const char* name);

// Opens the first of names that the dynamic loader finds (each resolved at
// once, its symbols kept to itself) and runs find(lib, missing) to fill a
// table.  True when a library opened and no name is missing; the library
// then stays loaded for the rest of the run (it may keep threads and
// handlers of its own).  Otherwise false, with the reason in err ("cannot
// load WHAT: " and the loader's reason for the first name, or "WHAT has no
// function F"); a library that lacks a function is closed again.
template <class Finder>
bool lib_load(const char* what, std::initializer_list<const char*> names, Finder find, std::string& err);

// The untyped halves of lib_load.
void* lib_open(const char* what, std::initializer_list<const char*> names, std::string& err);
void lib_close(void* lib);

template <class Finder>
bool lib_load(const char* what, std::initializer_list<const char*> names, Finder find, std::string& err) {
    void* lib = lib_open(what, names, err);
    if (!lib) return false;
    const char* missing = nullptr;
    find(lib, missing);
    if (missing) {
        lib_close(lib);
        err = std::string(what) + " has no function " + missing;
        return false;
    }
    return true;
}
