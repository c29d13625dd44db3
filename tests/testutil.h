// Shared helpers of the test executables.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Puts the whole program back to its start-up state and opens the headless
// screen, as start-up does before loading files.
void fresh_start();
// Reads a whole file as bytes.
std::string read_file(const std::string& path);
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
