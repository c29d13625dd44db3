// Shared helpers of the test executables.
#pragma once
#include <string>

// Puts the whole program back to its start-up state and opens the headless
// screen, as start-up does before loading files.
void fresh_start();
// Reads a whole file as bytes.
std::string read_file(const std::string& path);
// A fresh empty directory under the test temporary area.
std::string temp_dir(const std::string& tag);
