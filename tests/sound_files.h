// WAV and raw sample files for the sound tests: made in the test, read back
// by plain byte arithmetic (independent of the program's own readers).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

inline std::string le16(int v) {
    return {static_cast<char>(v & 255), static_cast<char>((v >> 8) & 255)};
}
inline std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A canonical PCM WAV file (bits 16 unless told; tag 1 = PCM).
inline std::string wav(const std::vector<int16_t>& v, int nc, int rate, int bits = 16, int tag = 1) {
    std::string d;
    for (int16_t s : v) d += le16(s);
    return "RIFF" + le32(static_cast<uint32_t>(36 + d.size())) + "WAVEfmt " + le32(16) + le16(tag) +
           le16(nc) + le32(rate) + le32(rate * nc * bits / 8) + le16(nc * bits / 8) + le16(bits) +
           "data" + le32(static_cast<uint32_t>(d.size())) + d;
}

inline int16_t at16(const std::string& b, size_t i) {
    return static_cast<int16_t>(static_cast<unsigned char>(b[i]) |
                                (static_cast<unsigned char>(b[i + 1]) << 8));
}
inline uint32_t at32(const std::string& b, size_t i) {
    return static_cast<uint16_t>(at16(b, i)) | (uint32_t(static_cast<uint16_t>(at16(b, i + 2))) << 16);
}

// The 16-bit little-endian values of b from byte from on.
inline std::vector<int16_t> raw16(const std::string& b, size_t from = 0) {
    std::vector<int16_t> v;
    for (size_t i = from; i + 1 < b.size(); i += 2) v.push_back(at16(b, i));
    return v;
}

// A signal of n frames of nc channels without zero samples, so that the
// silence a driver adds around it can be told apart.
inline std::vector<int16_t> ramp(size_t n, int nc = 1) {
    std::vector<int16_t> v(n * nc);
    for (size_t i = 0; i < v.size(); ++i) {
        int m = static_cast<int>((i * 37) % 20000) + 1;
        v[i] = static_cast<int16_t>(i % 2 ? -m : m);
    }
    return v;
}
