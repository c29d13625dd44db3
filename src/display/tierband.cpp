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

// Where a band is drawn: frames vstart .. vend across width columns from
// column x, the band's box (columns left .. right, rows top .. bottom) and
// the top row of the boundary lines through the signal above it.
struct band_place {
    int x, width;
    long vstart, vend;
    int left, right, top, bottom, wave_top;
    int column(long f) const {
        const long span = std::max<long>(1, vend - vstart);
        return x + static_cast<int>((f - vstart) * static_cast<long>(width) / span);
    }
};

// The active tier of entry i in the band at pl: labels centred in their
// intervals, boundaries as lines through the signal, the tier's number.
void draw_band(int i, const band_place& pl) {
    const sigrec& s = sig[i];
    const tierset& ts = s.tiers;
    const int ia = std::clamp(ts.active, 0, static_cast<int>(ts.tiers.size()) - 1);
    const tier& t = ts.tiers[ia];
    const int top = pl.top, bottom = pl.bottom, left = pl.left, right = pl.right;
    const long vstart = pl.vstart, vend = pl.vend;
    g_bar(left - 1, top, right + 1, bottom, msbgc);
    g_line(left - 1, top, right + 1, top, boxcol);
    const double dur = frame_secs(i, s.nsamp);
    const int text_y = top + ch_ht + 1;
    // The tier's number at the left, so the band says which tier it shows
    // (K names them) while the labels keep nearly all the room.
    const std::string tag = std::to_string(ia + 1);
    const int tag_w = static_cast<int>(tag.size()) * ch_wd + 2;
    const bool iv = t.kind == tier_kind::interval;
    for (std::size_t k = 0; k < tier_items(t); ++k) {
        const long a = secs_frame(i, tier_start(t, k)), b = secs_frame(i, tier_end(t, k, dur));
        if (b < vstart || a > vend) continue;
        if (iv && k > 0 && a >= vstart && a <= vend) {
            const int x = pl.column(a);
            g_line(x, pl.wave_top, x, bottom, mkfgc);
        }
        if (!iv && a >= vstart && a <= vend) {
            const int x = pl.column(a);
            g_line(x, pl.wave_top, x, top + 3, mkfgc);
        }
        if (t.labels[k].empty()) continue;
        // The label centred in the shown part of its interval (at a point,
        // centred on it), cut to the room there.
        int xa, xb;
        if (iv) {
            xa = pl.column(std::max<long>(a, vstart)) + 2;
            xb = pl.column(std::min<long>(b, vend)) - 2;
        } else {
            const int x = pl.column(a);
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
    const winrec& w = win[i];
    band_place pl;
    pl.x = w.x1 + 3;
    pl.width = w.x2 - w.x1 - 6;
    pl.vstart = w.vstart;
    pl.vend = w.vend;
    pl.left = w.x1 + 3;
    pl.right = w.x2 - 3;
    pl.top = w.y2 - 2 - h;
    pl.bottom = w.y2 - 2;
    pl.wave_top = w.y1 + ln_sp + 3;
    draw_band(i, pl);
}

void band_draw_sm(int page, int columns, int wave_top, int top) {
    const int h = band_height(aw);
    if (h == 0 || columns < 1) return;
    band_place pl;
    pl.x = 0;
    // One frame per column: frames page .. page + columns - 1.
    pl.width = std::max(1, columns - 1);
    pl.vstart = page;
    pl.vend = static_cast<long>(page) + pl.width;
    pl.left = 1;
    pl.right = scrszx - 2;
    pl.top = top;
    pl.bottom = top + h;
    pl.wave_top = wave_top;
    draw_band(aw, pl);
}

void reset_tierband() { band_on = 1; }
