/*
 * Gives the fuzz targets a scratch directory for the life of the process and puts the program's
 * global state back before each input. fuzz_init has to run first, since it sets the directory
 * that fuzz_path puts before each name and fuzz_write creates its files in. Failed conditions end
 * in fuzz_check, which aborts, so callers need no error path.
 */
#include "fuzzutil.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "display/window.h"
#include "platform/keycodes.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

namespace {
int esc() { return K_ESC; }
std::string scratch;
}  // namespace

void fuzz_init() {
    setenv("TAMRO_VIDEO", "headless", 1);
    unsetenv("TAMRO_LOG");
    unsetenv("TAMRO_EVENTS");
    // The scratch files live in memory when /dev/shm is there: every input
    // writes and renames a dozen files, which on a journalled disk costs
    // more than the loading itself.
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string templ = base + "/tamro-fuzz-XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> dir(templ.begin(), templ.end());
    dir.push_back('\0');
    if (!mkdtemp(dir.data())) {
        std::perror("tamro fuzz: scratch directory");
        std::abort();
    }
    scratch = dir.data();
    // Runs on a normal exit only: abort skips it, so a failed check leaves its files behind.
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(scratch, ec);
    });
}

std::string fuzz_path(const char* name) { return scratch + "/" + name; }

void fuzz_reset() {
    tamro_reset();
    script_on_end(esc);
    g_init();
    init_wind();
    mouse_init();
}

void fuzz_write(const char* name, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(fuzz_path(name).c_str(), "wb");
    fuzz_check(f != nullptr, std::string("cannot create ") + name);
    // An empty input still leaves an empty file, truncated by the open.
    if (size) fuzz_check(std::fwrite(data, 1, size, f) == size, std::string("cannot write ") + name);
    std::fclose(f);
}

void fuzz_check(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "tamro fuzz: %s\n", what.c_str());
    std::abort();
}
