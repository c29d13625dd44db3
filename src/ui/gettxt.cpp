// One-line text entry at the end of the last text written, and the yes/no
// answer.  The text is edited in place in the caller's buffer, which always
// holds a terminated text.
#include "ui/gettxt.h"

#include <cstring>

#include "ui/g_grx.h"

int g_getstr(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[size - 1] = 0;  // the initial text is cut to fit the buffer
    int x, y;
    g_gettp(&x, &y);
    int len = int(std::strlen(buf)), pos = len, drawn = 0;
    for (;;) {
        g_erase(x, y, drawn);
        g_text(x, y, buf);
        drawn = len;
        if (pos < size - 1) g_txt_cur(x + pos * ch_wd, y);
        int e = getevent();
        g_erase(x + pos * ch_wd, y, 1);
        switch (e) {
        case 327: case 1: pos = 0; break;
        case 335: case 5: pos = len; break;
        case 331: case 2: if (pos > 0) --pos; break;
        case 333: case 6: if (pos < len) ++pos; break;
        case 339: case 4:
            if (pos >= len) break;
            ++pos;
            [[fallthrough]];
        case 8: case 127:
            if (pos > 0) {
                std::memmove(buf + pos - 1, buf + pos, size_t(len - pos + 1));
                --len;
                --pos;
            }
            break;
        case 11: len = pos; buf[len] = 0; break;
        case 21:
            std::memmove(buf, buf + pos, size_t(len - pos + 1));
            len -= pos;
            pos = 0;
            break;
        case 13: case 10: case 514: buf[len] = 0; return 13;
        case 513: buf[len] = 0; return 513;
        case 27: buf[0] = 0; return 27;
        default:
            if (e < 32 || e > 126) return e;
            if (len < size - 1) {
                std::memmove(buf + pos + 1, buf + pos, size_t(len - pos + 1));
                buf[pos] = char(e);
                ++len;
            }
            if (pos < len) ++pos;
            break;
        }
    }
}

int g_gettxt(char* buf, int size) {
    if (buf && size > 0) buf[0] = 0;
    int e = g_getstr(buf, size);
    if (e == 513 && buf && size > 0) buf[0] = 0;
    return e;
}

int getyes() {
    int e = getevent();
    return e == 'y' || e == 'Y' || e == 514;
}
