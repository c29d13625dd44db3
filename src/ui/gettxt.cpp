// One-line text entry at the end of the last text written, and the yes/no
// answer.  The text is edited in place in the caller's buffer, which always
// holds a terminated text.
#include "ui/gettxt.h"

#include <cstring>

#include "platform/keycodes.h"
#include "ui/g_grx.h"

// Each pass redraws the whole entry at the spot read once at the start, waits for one event and
// applies it to the buffer, with 0 <= pos <= len <= size - 1 throughout. Enter, a click, Esc or an
// event the editor has no use for ends the loop and is returned as the answer; only Esc empties
// the text.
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
        // The cursor may stand one cell past the text, which the erase of the drawn characters
        // does not reach.
        g_erase(x + pos * ch_wd, y, 1);
        switch (e) {
        case K_HOME: case K_CTRL_A: pos = 0; break;
        case K_END: case K_CTRL_E: pos = len; break;
        case K_LEFT: case K_CTRL_B: if (pos > 0) --pos; break;
        case K_RIGHT: case K_CTRL_F: if (pos < len) ++pos; break;
        case K_DEL: case K_CTRL_D:
            if (pos >= len) break;
            // Delete is a step right and a backspace: "abc" at pos 1 goes to pos 2, then becomes
            // "ac" at pos 1.
            ++pos;
            [[fallthrough]];
        case K_BACKSPACE: case K_CTRL_BACKSPACE:
            if (pos > 0) {
                // The extra byte carries the terminator along.
                std::memmove(buf + pos - 1, buf + pos, size_t(len - pos + 1));
                --len;
                --pos;
            }
            break;
        case K_CTRL_K: len = pos; buf[len] = 0; break;
        case K_CTRL_U:
            std::memmove(buf, buf + pos, size_t(len - pos + 1));
            len -= pos;
            pos = 0;
            break;
        case K_ENTER: case K_CTRL_ENTER: case K_RCLICK: buf[len] = 0; return K_ENTER;
        case K_LCLICK: buf[len] = 0; return K_LCLICK;
        case K_ESC: buf[0] = 0; return K_ESC;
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

// Starts from an empty text, and a left click discards what was typed.
int g_gettxt(char* buf, int size) {
    if (buf && size > 0) buf[0] = 0;
    int e = g_getstr(buf, size);
    if (e == K_LCLICK && buf && size > 0) buf[0] = 0;
    return e;
}

// Takes one event; whatever is not listed here counts as no.
int getyes() {
    int e = getevent();
    return e == 'y' || e == 'Y' || e == K_RCLICK;
}
