// The tier band (see tierband.h).
#include "display/tierband.h"

#include <algorithm>
#include <cstring>

#include "display/window.h"
#include "signal/edit.h"
#include "ui/g_grx.h"

int band_on = 1;

namespace {

// The code points of a UTF-8 text; a broken sequence counts as one U+FFFD.
template <class F>
void each_char(std::string_view s, F put) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            put(0xFFFDu);
            ++i;
            continue;
        }
        uint32_t v = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            ok = ok && (d >> 6) == 2;
            v = (v << 6) | (d & 0x3F);
        }
        put(ok ? v : 0xFFFDu);
        i += ok ? len : 1;
    }
}

bool on_screen_code(uint32_t c) { return (c >= 32 && c <= 126) || (c >= 160 && c <= 255); }

// Pixel column of frame f in window i's view.
int column(int i, long f) {
    const winrec& w = win[i];
    const long span = std::max<long>(1, static_cast<long>(w.vend) - w.vstart);
    return w.x1 + 3 + static_cast<int>((f - w.vstart) * static_cast<long>(w.x2 - w.x1 - 6) / span);
}

}  // namespace

std::string label_screen(std::string_view utf8) {
    std::string out;
    each_char(utf8, [&](uint32_t c) { out += on_screen_code(c) ? static_cast<char>(c) : '?'; });
    return out;
}

bool label_shows_whole(std::string_view utf8) {
    bool ok = true;
    each_char(utf8, [&](uint32_t c) { ok = ok && on_screen_code(c); });
    return ok;
}

int band_height(int i) {
    if (!band_on || i < 0 || i >= NWIN) return 0;
    const sigrec& s = sig[i];
    const winrec& w = win[i];
    if (s.nsamp <= 0 || s.kind != 0 || s.tiers.tiers.empty() || s.adrate <= 0) return 0;
    // Only where the waveform keeps room of its own above the band.
    if (w.y2 - w.y1 < 4 * ln_sp + 8) return 0;
    return ln_sp + 2;
}

bool band_hit(int y) {
    const int h = band_height(aw);
    return h > 0 && y >= win[aw].y2 - 2 - h && y <= win[aw].y2 - 2;
}

void band_draw(int i) {
    const int h = band_height(i);
    if (h == 0) return;
    const sigrec& s = sig[i];
    const winrec& w = win[i];
    const tierset& ts = s.tiers;
    const int ia = std::clamp(ts.active, 0, static_cast<int>(ts.tiers.size()) - 1);
    const tier& t = ts.tiers[ia];
    const int top = w.y2 - 2 - h, bottom = w.y2 - 2, left = w.x1 + 3, right = w.x2 - 3;
    const int wave_top = w.y1 + ln_sp + 3;
    g_bar(w.x1 + 2, top, w.x2 - 2, bottom, msbgc);
    g_line(w.x1 + 2, top, w.x2 - 2, top, boxcol);
    const double dur = frame_secs(i, s.nsamp);
    const int text_y = top + ch_ht + 1;
    // The tier's number at the left, so the band says which tier it shows
    // (K names them) while the labels keep nearly all the room.
    const std::string tag = std::to_string(ia + 1);
    const int tag_w = static_cast<int>(tag.size()) * ch_wd + 2;
    const bool iv = t.kind == tier_kind::interval;
    for (std::size_t k = 0; k < tier_items(t); ++k) {
        const long a = secs_frame(i, tier_start(t, k)), b = secs_frame(i, tier_end(t, k, dur));
        if (b < w.vstart || a > w.vend) continue;
        if (iv && k > 0 && a >= w.vstart && a <= w.vend) {
            const int x = column(i, a);
            g_line(x, wave_top, x, bottom, mkfgc);
        }
        if (!iv && a >= w.vstart && a <= w.vend) {
            const int x = column(i, a);
            g_line(x, wave_top, x, top + 3, mkfgc);
        }
        if (t.labels[k].empty()) continue;
        // The label centred in the shown part of its interval (at a point,
        // centred on it), cut to the room there.
        int xa, xb;
        if (iv) {
            xa = column(i, std::max<long>(a, w.vstart)) + 2;
            xb = column(i, std::min<long>(b, w.vend)) - 2;
        } else {
            const int x = column(i, a);
            xa = x - 6 * ch_wd;
            xb = x + 6 * ch_wd;
        }
        xa = std::max(xa, left + tag_w);
        xb = std::min(xb, right);
        const int room = (xb - xa) / ch_wd;
        if (room < 1) continue;
        std::string lab = label_screen(t.labels[k]);
        if (static_cast<int>(lab.size()) > room) lab.resize(static_cast<std::size_t>(room));
        const int x = xa + (xb - xa - static_cast<int>(lab.size()) * ch_wd) / 2;
        g_settextclr(msfgc, msbgc);
        g_text(x, text_y, lab.c_str());
    }
    g_settextclr(bmfgc, bmbgc);
    g_text(left, text_y, tag.c_str());
}

void reset_tierband() { band_on = 1; }
