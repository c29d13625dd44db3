#include "testutil.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "display/window.h"
#include "shell/tamro.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

void fresh_start() {
    setenv("TAMRO_VIDEO", "headless", 1);
    tamro_reset();
    g_init();
    init_wind();
    mouse_init();
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string temp_dir(const std::string& tag) {
    namespace fs = std::filesystem;
    fs::path p = fs::temp_directory_path() / ("tamro-test-" + std::to_string(getpid()) + "-" + tag);
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

// ---------------------------------------------------------------- the log

namespace {

// Held in a function so that it is ready when a test file's initialiser,
// run before or after this file's, calls log_capture.
struct logstate {
    std::string path;
    pid_t owner = 0;
    size_t seen = 0;
};
logstate& logs() {
    static logstate s;
    return s;
}

}  // namespace

bool log_capture(const std::string& tag) {
    logstate& l = logs();
    l.path = (std::filesystem::temp_directory_path() /
              ("tamro-test-" + tag + "-" + std::to_string(getpid()) + ".log"))
                 .string();
    setenv("TAMRO_LOG", l.path.c_str(), 1);
    l.owner = getpid();
    // Children forked by death tests end too; only the owner removes it.
    std::atexit([] {
        if (getpid() == logs().owner) std::remove(logs().path.c_str());
    });
    return true;
}

std::vector<std::string> new_msgs() {
    logstate& l = logs();
    std::string all = read_file(l.path);
    std::vector<std::string> out;
    size_t pos = l.seen < all.size() ? l.seen : all.size();
    while (pos < all.size()) {
        size_t nl = all.find('\n', pos);
        if (nl == std::string::npos) break;  // a line still being written
        std::string line = all.substr(pos, nl - pos);
        if (line.rfind("msg ", 0) == 0) out.push_back(line.substr(4));
        pos = nl + 1;
    }
    l.seen = pos;
    return out;
}

bool has_msg(const std::vector<std::string>& m, const std::string& text) {
    for (const auto& s : m)
        if (s == text) return true;
    return false;
}

void log_truncate() {
    std::ofstream(logs().path, std::ios::trunc).close();
    logs().seen = 0;
}
