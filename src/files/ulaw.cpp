// G.711 mu-law expansion to 16-bit linear samples.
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
