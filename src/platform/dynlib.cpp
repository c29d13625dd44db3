// Loading libraries at their first need; see dynlib.h.
#include "platform/dynlib.h"

#include <dlfcn.h>

void* lib_symbol(void* lib, const char* name) { return ::dlsym(lib, name); }

void* lib_open(const char* what, std::initializer_list<const char*> names, std::string& err) {
    std::string first;  // the loader's reason for the first name
    for (const char* name : names) {
        if (void* lib = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) return lib;
        const char* why = ::dlerror();
        if (first.empty()) first = why ? why : "not found";
    }
    err = std::string("cannot load ") + what + ": " + (first.empty() ? "no name to load" : first);
    return nullptr;
}

void lib_close(void* lib) { ::dlclose(lib); }
