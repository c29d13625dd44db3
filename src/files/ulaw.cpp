// G.711 mu-law and A-law expansion to 16-bit linear samples.
#include "files/loadfile.h"

namespace {
// 132 * (2^e - 1): the bias of each exponent segment.
constexpr int exp_lut[8] = {0, 132, 396, 924, 1980, 4092, 8316, 16764};
}

int ulaw2linear(int byte) {
    int v = 255 - (byte & 0xff);
    int e = (v >> 4) & 7, m = v & 15;
    int mag = (m << (e + 3)) + exp_lut[e];
    return (v & 0x80) ? -mag : mag;
}

// A-law bytes are stored with their even bits inverted (xor 0x55); bit 7
// set means positive.  Segment 0 is linear, each higher segment doubles the
// step; the magnitude is the middle of the quantisation interval, scaled
// from 13 to 16 bits.
int alaw2linear(int byte) {
    int v = (byte & 0xff) ^ 0x55;
    int e = (v >> 4) & 7;
    int mag = (v & 15) << 4;
    mag += e == 0 ? 8 : 0x108;
    if (e > 1) mag <<= e - 1;
    return (v & 0x80) ? mag : -mag;
}
