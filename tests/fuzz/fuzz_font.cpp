// Arbitrary bytes as a console font file, plain or gzip-compressed: the
// gzip decoder on them directly, checked against zlib where zlib decodes
// them, and the font reader on them as a file.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzutil.h"
#include "platform/font.h"
#include "platform/gunzip.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init();
    return 0;
}

namespace {

// zlib's decoding of the first gzip member of data; false when zlib refuses
// it or it grows beyond max.
bool zlib_first_member(const uint8_t* data, size_t size, size_t max, std::vector<uint8_t>& out) {
    z_stream z{};
    if (inflateInit2(&z, 16 + 15) != Z_OK) return false;
    out.assign(max + 1, 0);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END && out.size() <= max;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t max = 1 << 16;
    std::vector<uint8_t> ours, again, theirs;
    std::string err;
    const bool ok = gunzip(data, size, max, ours, err);
    fuzz_check(ok || !err.empty(), "gunzip refused without a reason");
    fuzz_check(ours.size() <= max || !ok, "gunzip gave more than its limit");
    if (ok && zlib_first_member(data, size, max, theirs))
        fuzz_check(ours.size() >= theirs.size() && std::equal(theirs.begin(), theirs.end(), ours.begin()),
                   "gunzip and zlib decode the first member differently");
    // The same input gives the same result.
    std::string err2;
    fuzz_check(gunzip(data, size, max, again, err2) == ok && (!ok || again == ours), "gunzip is not repeatable");

    fuzz_write("font.psf", data, size);
    fontglyphs g{};
    std::string ferr;
    if (!font_load(fuzz_path("font.psf").c_str(), g, ferr)) fuzz_check(!ferr.empty(), "font refused without a reason");
    return 0;
}
