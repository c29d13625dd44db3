// Shared helpers of the test executables.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/keycodes.h"  // the event codes the tests send and expect
#include "tablerules.h"

// Puts the whole program back to its start-up state and opens the headless
// screen, as start-up does before loading files.
void fresh_start();
// Reads a whole file as bytes.
std::string read_file(const std::string& path);
// Writes the bytes to path, replacing the file.
void put_file(const std::string& path, const std::string& bytes);
// Keeps the current directory and goes back to it when destroyed, so a
// test may change into its own directories.
struct keep_cwd {
    std::string home;
    keep_cwd();
    ~keep_cwd();
};
// A fresh empty directory under the test temporary area.
std::string temp_dir(const std::string& tag);

// The message log.  log_capture points TAMRO_LOG at a temporary file of this
// process, named after tag and removed when the process ends.  The program
// opens its log once, at the first text it logs, so call it before anything
// is logged: from a namespace-scope initialiser of the test file.
bool log_capture(const std::string& tag);
// The text of the message lines ("msg ...") logged since the last call.
std::vector<std::string> new_msgs();
// Whether text is one of the messages m.
bool has_msg(const std::vector<std::string>& m, const std::string& text);
// Empties the log file; new_msgs() reads on from its start.
void log_truncate();

// Entry row holds n frames of nc channels at rate, the sample of frame i,
// channel j being f(i, j); the end frame holds the zero level.  No marks but
// home and end; the view is unset.
void put_signal(int row, long n, int nc, int rate, int bits = 16, int zero = 0,
                std::function<int(long, int)> f = nullptr);
// Fills entry row with the frames of nc channels in v (interleaved values),
// scans it for its resolution and zero level and writes its end frame, as a
// load would.
void put_signal(int row, const std::vector<int16_t>& v, int nc, int rate);
// Entry row holds n frames of nc channels from v at 10 kHz, with the zero
// level and resolution given, the end frame, blank marks and the whole
// signal in view.  With n = 0 the entry is left empty.
void fill(int row, int n, int nc, const std::vector<int16_t>& v, int zero = 0, int bits = 16);
// The same with all of v: v.size() / nc frames.
void fill(int row, const std::vector<int16_t>& v, int nc = 1, int zero = 0, int bits = 16);
// The frames of entry row as interleaved values, the end frame left out.
std::vector<int16_t> samples(int row);


// One reader step run as the editor's load runs it: a load job with the
// editor's settings now (and the save type as its file type); place() puts
// what it read into the active window as the load command does (an empty
// result only replaces the record).
#include "files/file.h"
struct test_load {
    load_job j;
    test_load() {
        j.o = editor_load_opts();
        j.type = file_type;
    }
    void place();
};
