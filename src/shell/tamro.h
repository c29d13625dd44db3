// Program shell: start-up, options, the command loop, the message and
// status lines, and the one exit path.
#pragma once
#include <string_view>

#include "shell/recovery.h"

extern char clfn[6][256];
extern int nclfn;
extern const char* evn;
extern int thru, grfcrd, monoflg, no_header, head_size, def_rate, topsamp, siginfmsg;
extern short cpu_lsb;
extern char lstmsg[96];
extern char lststs[80];

int tamro(int argc, char** argv);
void read_args(int count, char** words);
void chkenv();
void set_lsb();
void set_grf_def();
int set_grf_dev();
void verify_cl_files();
void load_cl_files();
[[noreturn]] void leave(int status);
// A quit asked for by Ctrl-C or the window's close: with changed signals,
// asks " %d changed signal(s) not saved. Quit anyway? (y/N) ".  True when the
// run may end (then the recovery copies go with it); always true after a
// termination signal, which nobody can answer (then they stay).
bool confirm_quit();
// The user confirmed the end of the run (FILE eXit): leave removes the
// recovery copies.
void quit_confirm();
// The exit path's step for the recovery copies: removed after a confirmed
// quit or with nothing changed, otherwise brought up to date and kept;
// says how many signals kept copies, and where.
recovery_left recovery_at_exit();
void killpgm(int signo);
void wave_edit();

void putmsg(const char* text);
void clrmsg();
void putmsgwk(const char* text);
void putsts(const char* text);
void clrsts();
void get_response(const char* prompt, char* answer, int size);
int waitforkey();

// Puts every table and setting back to its start-up state (tests).
void tamro_reset();

// The log of TAMRO_LOG: msg, sts and box lines, and the state of the tables.
void log_open();
void log_text(std::string_view kind, std::string_view text);
void log_state();
