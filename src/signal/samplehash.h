// A fast 64-bit hash of bytes, fed in pieces: four independent lanes over
// 32-byte blocks (so it runs near memory speed), folded at the end.  Used
// to tell whether samples changed (undo with undo off, the recovery copies'
// check of a source file and of their own records).  Not cryptographic.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct bytehash {
    uint64_t lane[4] = {0x9e3779b97f4a7c15ull, 0xbf58476d1ce4e5b9ull, 0x94d049bb133111ebull, 0x2545f4914f6cdd1dull};
    unsigned char tail[32] = {};
    std::size_t ntail = 0;
    uint64_t total = 0;

    static uint64_t mix(uint64_t h, uint64_t w) {
        h ^= w * 0xff51afd7ed558ccdull;
        h = (h << 29) | (h >> 35);
        return h * 0xc4ceb9fe1a85ec53ull;
    }
    void block(const unsigned char* p) {
        uint64_t w[4];
        std::memcpy(w, p, 32);
        for (int i = 0; i < 4; ++i) lane[i] = mix(lane[i], w[i]);
    }
    void feed(const void* data, std::size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        total += n;
        if (ntail) {
            std::size_t k = 32 - ntail < n ? 32 - ntail : n;
            std::memcpy(tail + ntail, p, k);
            ntail += k;
            p += k;
            n -= k;
            if (ntail < 32) return;
            block(tail);
            ntail = 0;
        }
        for (; n >= 32; n -= 32, p += 32) block(p);
        if (n) {
            std::memcpy(tail, p, n);
            ntail = n;
        }
    }
    uint64_t end() const {
        bytehash c = *this;
        if (c.ntail) {
            std::memset(c.tail + c.ntail, 0, 32 - c.ntail);
            c.block(c.tail);
        }
        uint64_t h = c.total * 0x9e3779b97f4a7c15ull;
        for (int i = 0; i < 4; ++i) h = mix(h ^ (h >> 31), c.lane[i]);
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        return h;
    }
};

inline uint64_t hash_bytes(const void* p, std::size_t n) {
    bytehash h;
    h.feed(p, n);
    return h.end();
}
