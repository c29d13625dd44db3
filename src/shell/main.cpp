// Entry: the steps of start-up that come before the command line is read.
#include <csignal>

#include "shell/tamro.h"

int main(int argc, char** argv) {
    std::signal(SIGINT, killpgm);
    set_lsb();
    set_grf_def();
    chkenv();
    tamro(argc, argv);
}
