// Helpers of the interoperability tests: running another program and
// reading back the numbers it printed.  A program that is missing or fails
// fails the test (CI installs every one of them).
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Runs a shell command; its standard output and error, its status in *status.
inline std::string sh(const std::string& cmd, int* status) {
    std::string out;
    std::FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
    *status = pclose(p);
    return out;
}

// Runs cmd and fails the test (returning from it) unless it succeeds.
#define RUN(cmd)                                    \
    do {                                            \
        int st_;                                    \
        std::string out_ = sh(cmd, &st_);           \
        ASSERT_EQ(st_, 0) << (cmd) << "\n" << out_; \
    } while (0)

// Runs the Python program code as run.py in dir, with sys, numpy as np and
// soundfile as sf imported and d set to dir; fails the test unless it
// succeeds.
inline void python_in(const std::string& dir, const std::string& code) {
    const std::string py = dir + "/run.py";
    std::ofstream(py) << "import sys, numpy as np, soundfile as sf\nd = sys.argv[1]\n" << code;
    RUN("/usr/bin/python3 '" + py + "' '" + dir + "'");
}

// The whitespace-separated numbers of a text file.
inline std::vector<double> numbers(const std::string& path) {
    std::ifstream f(path);
    std::vector<double> v;
    double d;
    while (f >> d) v.push_back(d);
    return v;
}
