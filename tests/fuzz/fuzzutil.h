// Shared set-up of the libFuzzer targets: the whole program headless in a
// scratch directory, every question answered with Esc, and a check that
// ends the run with a message (libFuzzer keeps the input that caused it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Once per process: headless screen, a fresh scratch directory (the
// current directory is left alone: libFuzzer's paths are relative to it).
void fuzz_init();
// The full name of a file in the scratch directory.
std::string fuzz_path(const char* name);
// Before each input: every module back to its start-up state, the screen
// open and the windows set up as start-up does.
void fuzz_reset();
// Writes the bytes to the file name in the scratch directory, replacing it.
void fuzz_write(const char* name, const uint8_t* data, size_t size);
// Ends the run with the message when the condition does not hold.
void fuzz_check(bool ok, const std::string& what);
