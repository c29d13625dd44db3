// gzip members through zlib, loaded at the first use; see gunzip.h.
#include "platform/gunzip.h"

#include <zlib.h>

#include <climits>
#include <cstring>

#include "platform/dynlib.h"

#ifndef TAMRO_ZLIB_LIB
#define TAMRO_ZLIB_LIB "libz.so.1"
#endif

namespace {

#define ZLIB_FUNCTIONS(X) X(inflateInit2_) X(inflate) X(inflateReset) X(inflateEnd)
struct zlibapi {
    ZLIB_FUNCTIONS(LIB_MEMBER)
};

// The zlib table, loaded once; null (with the reason in err) when it cannot be.
const zlibapi* zlib(std::string& err) {
    static zlibapi t;
    static bool ok = false;
    if (!ok)
        ok = lib_load("the zlib library", {TAMRO_ZLIB_LIB, "libz.so.1"},
                      [&](void* lib, const char*& missing) { ZLIB_FUNCTIONS(LIB_FIND) }, err);
    return ok ? &t : nullptr;
}

// The header fields zlib would refuse with a message of its own, said in
// the editor's words: the method must be deflate (8) and the three
// reserved flag bits clear.
bool header_known(const uint8_t* p, size_t n) { return n < 4 || (p[2] == 8 && (p[3] & 0xE0) == 0); }

}  // namespace

bool is_gzip(const uint8_t* data, size_t n) { return n >= 2 && data[0] == 0x1F && data[1] == 0x8B; }

bool gunzip(const uint8_t* data, size_t n, size_t max, std::vector<uint8_t>& out, std::string& err) {
    out.clear();
    if (!is_gzip(data, n)) {
        err = "the data is not gzip";
        return false;
    }
    if (!header_known(data, n)) {
        err = "the gzip header's method or flags are not one this reader knows";
        return false;
    }
    if (n > UINT_MAX) {
        err = "the compressed data is larger than this reader takes";
        return false;
    }
    const zlibapi* z = zlib(err);
    if (!z) return false;
    z_stream s{};
    if (z->inflateInit2_(&s, 16 + MAX_WBITS, ZLIB_VERSION, int(sizeof s)) != Z_OK) {
        err = "zlib cannot start decoding";
        return false;
    }
    s.next_in = const_cast<Bytef*>(data);
    s.avail_in = uInt(n);
    uint8_t chunk[16384];
    bool ok = false;
    for (;;) {
        s.next_out = chunk;
        s.avail_out = sizeof chunk;
        const int rc = z->inflate(&s, Z_NO_FLUSH);
        const size_t got = sizeof chunk - s.avail_out;
        if (got > max - out.size()) {
            err = "the decompressed data is larger than " + std::to_string(max) + " bytes";
            break;
        }
        out.insert(out.end(), chunk, chunk + got);
        if (rc == Z_STREAM_END) {
            // Another member may follow; anything else after it is ignored.
            if (is_gzip(s.next_in, s.avail_in)) {
                if (!header_known(s.next_in, s.avail_in)) {
                    err = "the gzip header's method or flags are not one this reader knows";
                    break;
                }
                z->inflateReset(&s);
                continue;
            }
            ok = true;
            break;
        }
        if (rc == Z_DATA_ERROR) {
            const bool check = s.msg && std::strstr(s.msg, "check");
            err = check ? "the compressed data's check does not match" : "the compressed data is damaged";
            break;
        }
        if (rc == Z_MEM_ERROR) {
            err = "no memory to decompress the data";
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            err = "the compressed data is damaged";
            break;
        }
        if (s.avail_in == 0 && got < sizeof chunk) {
            // All input taken and no more output: the member ends too soon.
            err = "the compressed data is cut short";
            break;
        }
    }
    z->inflateEnd(&s);
    if (!ok) out.clear();
    return ok;
}
