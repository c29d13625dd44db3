#include "testutil.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <filesystem>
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
