// Arbitrary bytes as an LST text file: the line reader valid_data on every
// line, and the LST reader on the whole file, alone and through the load
// command.  The signal and window tables must obey their rules after each.
#include <cstdint>
#include <cstring>
#include <string>

#include "files/file.h"
#include "files/formats.h"
#include "files/loadfile.h"
#include "fuzzutil.h"
#include "signal/edit.h"
#include "tablerules.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_reset();
    // Line by line as the reader sees them: at most 79 characters each.
    std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos < 79 ? end - pos : 79);
        float v = 0;
        int isfloat = 0;
        valid_data(line.c_str(), &v, &isfloat);
        pos = end + 1;
    }
    fuzz_write("in.lst", data, size);
    static const std::string in = fuzz_path("in.lst");
    load_into(aw, FT_LST, in.c_str());
    std::string f = table_fault();
    fuzz_check(f.empty(), "after the LST reader: " + f);
    fuzz_check(sig[1].nsamp == 0 || sig[1].nchan == 1, "LST signal of more than one channel");
    sigdel(1);
    loadfile(in.c_str(), 0);
    f = table_fault();
    fuzz_check(f.empty(), "after loading: " + f);
    return 0;
}
