// Entry: the steps of start-up that come before the command line is read.
#include <csignal>

#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/undo.h"

int main(int argc, char** argv) {
    std::signal(SIGINT, killpgm);
    // Until the screen takes it over, SIGTERM acts as the interrupt too.
    std::signal(SIGTERM, killpgm);
    // The script and the log are opened before anything can change the
    // directory, so relative names mean the directory the user started in.
    script_init();
    log_open();
    set_lsb();
    set_grf_def();
    chkenv();
    maxframes_init();
    // The undo budget read now, so that a refused TAMRO_UNDO_MB is said on
    // standard error before the screen opens.
    undo_budget();
    tamro(argc, argv);
}
