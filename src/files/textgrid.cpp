// TextGrid and Audacity label files (see textgrid.h).
//
// A TextGrid in either text format is one stream of tokens: numbers, quoted
// strings (a quote inside doubled) and flags in angle brackets.  The long
// format's names ("xmin =", "intervals [3]:") are words and bracketed
// indices that the reader passes over, so one parser reads both formats,
// as Praat's own reading does.  Every token keeps its line for the
// messages.  Nothing is kept of a file that fails: the result is built
// aside and handed over whole.
#include "files/textgrid.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- text decoding ----

void put_utf8(std::string& out, uint32_t c) {
    // c must be a code point that UTF-8 can hold: no surrogate, nothing past U+10FFFF.
    // annot_decode keeps to this by joining surrogate pairs first. U+00E9, for example, takes the
    // second branch: 0xC0 | 3 and 0x80 | 0x29 give the bytes C3 A9.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads the length of a sequence from the high bits of its lead byte, gathers the code point in v,
// then checks v against the range that length may hold. An empty text is valid.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0, n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Length 0 marks a byte that cannot lead a sequence, such as a stray continuation byte.
        // The second test catches a sequence cut off by the end of the text, so the loop below
        // never reads past it.
        if (len == 0 || i + len > n) return false;
        uint32_t v = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2) return false;
            v = (v << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 2 && v < 0x80) || (len == 3 && v < 0x800) || (len == 4 && v < 0x10000) || v > 0x10FFFF ||
            (v >= 0xD800 && v <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Shortest text that reads back as the same double, in the C locale.
std::string num(double x) {
    // The shortest form may use an exponent: 100000 comes out as 1e+05. The lexer reads that back
    // as one number, since neither e nor + ends a word.
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, x);
    return std::string(b, r.ptr);
}

// A decimal number of the whole text (C locale), or false.
bool parse_num(std::string_view s, double& x) {
    // from_chars takes no leading plus sign, so it is removed here.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), x);
    // The whole text has to be used up, so "1,5" and "2s" fail. from_chars also accepts "inf" and
    // "nan", which isfinite turns away, and a number too large for a double comes back with an
    // error code.
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(x);
}

// ---- TextGrid tokens ----

enum class tk { number, string, flag };
// x has a meaning for numbers only, text for strings and flags only. line is where the token
// begins, which for a quoted text of several lines is the line of its opening quote.
struct token {
    tk kind;
    long line;
    double x = 0;
    std::string text;
};

// Walks once through s from i, with line kept in step with the line breaks passed. s is only a
// view, so the text behind it must outlive the lexer. An empty error after next has returned false
// means the plain end of the text.
struct lexer {
    std::string_view s;
    std::size_t i = 0;
    long line = 1;
    std::string error;

    // Returns false so that a caller can set the message and leave in one statement.
    bool fail(long at, const std::string& why) {
        error = "line " + std::to_string(at) + ": " + why;
        return false;
    }

    // Ends numbers and names alike. The quote, the angle bracket, the square bracket and the
    // exclamation mark are included so that a token right behind a word, with no blank between, is
    // still seen.
    static bool word_end(char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '<' || c == '[' || c == '!';
    }

    // The next token into t; false at the end (error empty) or on a fault.
    bool next(token& t) {
        while (i < s.size()) {
            const char c = s[i];
            if (c == '\n') {
                ++line;
                ++i;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++i;
            } else if (c == '!') {
                while (i < s.size() && s[i] != '\n') ++i;
            } else if (c == '[') {
                // An index of the long format ("item [2]:"): passed over.
                std::size_t e = s.find_first_of("]\n", i);
                // An index without its closing bracket is passed over only up to the line break.
                // The break itself is left for the next turn of the loop, which counts it.
                i = e == std::string_view::npos ? s.size() : (s[e] == ']' ? e + 1 : e);
            } else if (c == '"') {
                t = token{tk::string, line, 0, {}};
                ++i;
                for (;;) {
                    std::size_t e = s.find('"', i);
                    if (e == std::string_view::npos) return fail(t.line, "a text in quotes has no closing quote");
                    // Line breaks inside quotes do not pass through the branch at the top of the
                    // loop, so they are counted here. Without this, messages after a label of
                    // several lines would name too early a line.
                    line += static_cast<long>(std::count(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(e), '\n'));
                    t.text.append(s.substr(i, e - i));
                    i = e + 1;
                    // A quote right after a quote belongs to the text and the search goes on;
                    // anything else means the text has ended. The source "a""b" thus gives a"b in
                    // two turns.
                    if (i < s.size() && s[i] == '"') {
                        t.text += '"';  // a doubled quote is one quote
                        ++i;
                    } else {
                        break;
                    }
                    // Stops a text with many doubled quotes as soon as it is over the limit; the
                    // test after the loop then reports it, as it does for a text that ended
                    // normally.
                    if (t.text.size() > TIER_MAXLABEL) break;
                }
                if (t.text.size() > TIER_MAXLABEL)
                    return fail(t.line, "a text longer than " + std::to_string(TIER_MAXLABEL) + " bytes");
                return true;
            } else if (c == '<') {
                t = token{tk::flag, line, 0, {}};
                // The search also stops at a line break, so a flag has to close on the line where
                // it opens.
                std::size_t e = s.find_first_of(">\n", i);
                if (e == std::string_view::npos || s[e] != '>') return fail(line, "a flag in < > is not closed");
                t.text = std::string(s.substr(i + 1, e - i - 1));
                i = e + 1;
                return true;
            } else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
                // A number is recognised only where a word begins. A digit inside a name, as in
                // "x2", is passed over with the name.
                std::size_t e = i;
                while (e < s.size() && !word_end(s[e])) ++e;
                t = token{tk::number, line, 0, {}};
                if (!parse_num(s.substr(i, e - i), t.x))
                    return fail(line, "\"" + std::string(s.substr(i, std::min<std::size_t>(e - i, 40))) + "\" is not a number");
                i = e;
                return true;
            } else {
                // A name of the long format ("xmin", "=", "intervals:").
                while (i < s.size() && !word_end(s[i])) ++i;
            }
        }
        return false;
    }
};

// Asks the lexer for tokens of the kind the format expects next and turns a wrong kind, a lexer
// fault or an early end into one message in error. After a false return the caller copies error
// and stops. last_line is the line of the token read last, for faults that show only once the
// values are compared.
struct parser {
    lexer lx;
    long last_line = 1;
    std::string error;

    bool fail(long at, const std::string& why) {
        error = "line " + std::to_string(at) + ": " + why;
        return false;
    }
    // The next token, which must be of kind k; what names it for the message.
    bool get(token& t, tk k, const char* what) {
        // next returns false for two reasons. A message from the lexer is taken over as it stands;
        // without one the text has simply ended, and what says which item was still due.
        if (!lx.next(t)) {
            if (!lx.error.empty()) {
                error = lx.error;
                return false;
            }
            return fail(lx.line, std::string("the file ends where ") + what + " should be");
        }
        last_line = t.line;
        if (t.kind != k) return fail(t.line, std::string(what) + " is missing here");
        return true;
    }
    bool number(double& x, const char* what) {
        token t;
        if (!get(t, tk::number, what)) return false;
        x = t.x;
        return true;
    }
    // Reads a whole number from 0 to most. The range is tested on the double before the cast,
    // because casting a double that does not fit a long is undefined. "3" and "3.0" both pass, 2.5
    // and -1 do not.
    bool count(long& n, long most, const char* what) {
        token t;
        if (!get(t, tk::number, what)) return false;
        if (t.x < 0 || t.x != std::floor(t.x) || t.x > static_cast<double>(most))
            return fail(t.line, std::string(what) + " " + num(t.x) + " is not a whole number from 0 to " +
                                    std::to_string(most));
        n = static_cast<long>(t.x);
        return true;
    }
    // When line is given it receives the line of the opening quote, so that a later complaint
    // about the content points at where the text begins.
    bool text(std::string& s, const char* what, long* line = nullptr) {
        token t;
        if (!get(t, tk::string, what)) return false;
        s = std::move(t.text);
        if (line) *line = t.line;
        return true;
    }
};

// The reverse of what the lexer does with a string: each quote inside is doubled, so a"b becomes
// "a""b". Line breaks are kept as they are, which the lexer accepts. Also used to show names in
// messages.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// Writes the byte-order mark FE FF and then each code point as one or two 16-bit units, high byte
// first. The text is expected to be UTF-8 already: the length comes from the lead byte alone, and
// only the end of the text is checked.
void put_utf16be(std::string& out, std::string_view utf8) {
    out += static_cast<char>(0xFE);
    out += static_cast<char>(0xFF);
    auto put = [&](uint32_t u) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        uint32_t v = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < len && i + k < utf8.size(); ++k) v = (v << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        // Past U+FFFF a code point needs a surrogate pair. For U+1F600 the rest is 0xF600: its
        // upper ten bits 0x3D give D83D, its lower ten bits 0x200 give DE00.
        if (v >= 0x10000) {
            v -= 0x10000;
            put(0xD800 + (v >> 10));
            put(0xDC00 + (v & 0x3FF));
        } else {
            put(v);
        }
    }
}

// Appends the interval x .. y with label lab to the interval tier t, whose
// last interval starts at cur (0 at first) and which is being built from
// intervals in order, none overlapping the one before: a gap before x
// becomes an empty interval, and a boundary is kept only strictly inside
// the signal (0 < time < dur).  An interval that starts at or past the end
// is dropped when its label is empty; with a label it is a fault (false).
bool add_span(tier& t, double& cur, double x, double y, std::string lab, double dur) {
    // Times let through by the callers' tolerance may lie slightly outside the signal, so they are
    // moved onto 0 or dur before a boundary is made of them.
    x = std::clamp(x, 0.0, dur);
    y = std::clamp(y, 0.0, dur);
    if (!(x < dur)) return lab.empty();
    if (x > cur) {
        t.times.push_back(x);
        t.labels.emplace_back();
        cur = x;
    }
    // labels always has one entry more than times, and the last entry is the interval still open
    // at cur; the caller must supply the first one. With dur 3 and a new tier, the span 1 to 2
    // labelled "a" leaves times {1, 2} and labels {"", "a", ""}.
    t.labels.back() = std::move(lab);
    // An interval that reaches the end gets no boundary there, since the last interval runs to dur
    // anyway.
    if (y < dur) {
        t.times.push_back(y);
        t.labels.emplace_back();
        cur = y;
    } else {
        cur = dur;
    }
    return true;
}

}  // namespace

// Looks for the UTF-16 marks first; their bytes FE and FF never occur in UTF-8, so the two cannot
// be confused. After a false return, text may hold the part decoded before the fault.
bool annot_decode(std::string_view b, std::string& text, std::string* error) {
    text.clear();
    const auto u = [&](std::size_t k) { return static_cast<unsigned char>(b[k]); };
    if (b.size() >= 2 && ((u(0) == 0xFE && u(1) == 0xFF) || (u(0) == 0xFF && u(1) == 0xFE))) {
        const bool be = u(0) == 0xFE;
        if (b.size() % 2) {
            if (error) *error = "UTF-16 text of an odd number of bytes";
            return false;
        }
        text.reserve(b.size());
        long line = 1;
        for (std::size_t k = 2; k + 1 < b.size(); k += 2) {
            uint32_t c = be ? (u(k) << 8 | u(k + 1)) : (u(k + 1) << 8 | u(k));
            if (c >= 0xD800 && c <= 0xDBFF) {
                // d stays 0 when no second unit is left, and 0 fails the range test below, so a
                // file cut inside a pair is reported like any lone surrogate.
                uint32_t d = 0;
                if (k + 3 < b.size()) d = be ? (u(k + 2) << 8 | u(k + 3)) : (u(k + 3) << 8 | u(k + 2));
                if (d < 0xDC00 || d > 0xDFFF) {
                    if (error) *error = "line " + std::to_string(line) + ": broken UTF-16 (a lone surrogate)";
                    return false;
                }
                // Joins the ten bits of each half: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // U+1F600. k then skips the second half on top of the loop's own step.
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                k += 2;
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                if (error) *error = "line " + std::to_string(line) + ": broken UTF-16 (a lone surrogate)";
                return false;
            }
            if (c == '\n') ++line;
            put_utf8(text, c);
        }
        return true;
    }
    if (b.size() >= 3 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF) b.remove_prefix(3);
    // The choice is made for the whole file: a single byte sequence that is not UTF-8 makes every
    // byte be read as Latin-1.
    if (valid_utf8(b)) {
        text.assign(b);
        return true;
    }
    // A Latin-1 byte becomes at most two bytes of UTF-8, so this reserve is enough.
    text.reserve(b.size() * 2);
    for (char c : b) put_utf8(text, static_cast<unsigned char>(c));
    return true;
}

// Reads the tokens in their fixed order: file type, object class, start, end, the tiers flag, the
// number of tiers, then each tier. ok is set only at the very end, and the tiers are gathered in
// ts until then, so each early return gives a failed result without tiers.
tg_result textgrid_parse(std::string_view bytes, double dur, double tol) {
    tg_result r;
    std::string text;
    if (!annot_decode(bytes, text, &r.error)) return r;
    parser p;
    // The lexer views text without owning it, so text has to stay unchanged while p is in use.
    p.lx.s = text;
    std::string ft, oc;
    long l0 = 1;
    if (!p.text(ft, "the file type", &l0)) {
        r.error = p.error;
        return r;
    }
    if (ft != "ooTextFile" && ft != "ooTextFile short") {
        r.error = "line " + std::to_string(l0) + ": not a TextGrid text file (file type " + quoted(ft.substr(0, 40)) + ")";
        return r;
    }
    if (!p.text(oc, "the object class", &l0)) {
        r.error = p.error;
        return r;
    }
    if (oc != "TextGrid") {
        r.error = "line " + std::to_string(l0) + ": not a TextGrid (object class " + quoted(oc.substr(0, 40)) + ")";
        return r;
    }
    double xmin = 0, xmax = 0;
    if (!p.number(xmin, "the start time") || !p.number(xmax, "the end time")) {
        r.error = p.error;
        return r;
    }
    // Written as a negation so that equal times are refused as well.
    if (!(xmax > xmin)) {
        r.error = "line " + std::to_string(p.last_line) + ": the end time " + num(xmax) + " is not after the start time " + num(xmin);
        return r;
    }
    // Without a signal the file's own end time serves as the length, and all later checks and
    // clamping use it.
    if (dur < 0) dur = xmax;
    // With dur 2 and tol 0.01, a time of 2.005 passes and 2.02 does not.
    auto inside = [&](double x) { return x >= -tol && x <= dur + tol; };
    if (!inside(xmin) || !inside(xmax)) {
        r.error = "line " + std::to_string(p.last_line) + ": times " + num(xmin) + " to " + num(xmax) +
                  " lie outside the signal (0 to " + num(dur) + " s)";
        return r;
    }
    token fl;
    if (!p.get(fl, tk::flag, "<exists> or <absent>")) {
        r.error = p.error;
        return r;
    }
    // Stays 0 for <absent>: the loop over the tiers is then skipped and no count is expected after
    // the flag.
    long ntiers = 0;
    if (fl.text == "exists") {
        if (!p.count(ntiers, MAXTIERS, "the number of tiers")) {
            r.error = p.error;
            return r;
        }
    } else if (fl.text != "absent") {
        r.error = "line " + std::to_string(fl.line) + ": <" + fl.text.substr(0, 40) + "> where <exists> or <absent> should be";
        return r;
    }
    tierset ts;
    for (long k = 0; k < ntiers; ++k) {
        std::string cls, name;
        long lc = 0;
        double a = 0, b = 0;
        long n = 0;
        if (!p.text(cls, "the class of a tier", &lc)) {
            r.error = p.error;
            return r;
        }
        tier_kind kind;
        if (cls == "IntervalTier") kind = tier_kind::interval;
        else if (cls == "TextTier") kind = tier_kind::point;
        else {
            r.error = "line " + std::to_string(lc) + ": unknown tier class " + quoted(cls.substr(0, 40));
            return r;
        }
        if (!p.text(name, "the name of a tier", &lc) || !p.number(a, "the start of a tier") ||
            !p.number(b, "the end of a tier")) {
            r.error = p.error;
            return r;
        }
        if (name.size() > TIER_MAXNAME) {
            r.error = "line " + std::to_string(lc) + ": a tier name longer than " + std::to_string(TIER_MAXNAME) + " bytes";
            return r;
        }
        // Each interval takes at least three tokens and each point two, of
        // at least two bytes each: a count beyond that cannot be in the file.
        const long most = static_cast<long>(text.size() / 4) + 1;
        if (!p.count(n, most, kind == tier_kind::interval ? "the number of intervals" : "the number of points")) {
            r.error = p.error;
            return r;
        }
        const std::string tname = "tier " + std::to_string(k + 1) + " (" + quoted(name.substr(0, 40)) + ")";
        // A tier may span less than the signal, and even start and end at the same time; it may
        // not run backwards.
        if (!inside(a) || !inside(b) || !(b >= a)) {
            r.error = "line " + std::to_string(p.last_line) + ": " + tname + " spans " + num(a) + " to " + num(b) +
                      ", outside the signal (0 to " + num(dur) + " s)";
            return r;
        }
        tier t;
        t.name = name;
        t.kind = kind;
        if (kind == tier_kind::interval) {
            // An interval tier begins as one empty interval over the whole signal, which add_span
            // then divides. It also needs this entry to write the first label into. A tier with a
            // count of 0 stays that way.
            t.labels.emplace_back();
            // prev is the end of the interval before as the file gives it, beginning with the
            // tier's start; cur is the start of the open interval after clamping. Order is judged
            // by prev, so moving times onto the signal's ends does not affect it.
            double prev = a, cur = 0;
            for (long i = 0; i < n; ++i) {
                double x = 0, y = 0;
                std::string lab;
                if (!p.number(x, "the start of an interval")) {
                    r.error = p.error;
                    return r;
                }
                // Kept before more tokens are read, because last_line moves on with them and the
                // message should name the line where the interval starts.
                const long ll = p.last_line;
                if (!p.number(y, "the end of an interval") || !p.text(lab, "the text of an interval")) {
                    r.error = p.error;
                    return r;
                }
                const std::string where = "line " + std::to_string(ll) + ": interval " + std::to_string(i + 1) + " of " + tname;
                if (!inside(x) || !inside(y)) {
                    r.error = where + " (" + num(x) + " to " + num(y) + ") lies outside the signal (0 to " + num(dur) + " s)";
                    return r;
                }
                if (!(y > x)) {
                    r.error = where + " ends at " + num(y) + ", not after its start " + num(x);
                    return r;
                }
                // Compared exactly, without tol. Starting right at prev is the normal case, and a
                // later start leaves a gap that add_span fills.
                if (x < prev) {
                    r.error = where + " starts at " + num(x) + ", before the interval before it ends (" + num(prev) +
                              "): intervals overlap or are out of order";
                    return r;
                }
                prev = y;
                if (!add_span(t, cur, x, y, std::move(lab), dur)) {
                    r.error = where + " lies past the end of the signal (" + num(dur) + " s)";
                    return r;
                }
            }
        } else {
            for (long i = 0; i < n; ++i) {
                double x = 0;
                std::string lab;
                if (!p.number(x, "the time of a point")) {
                    r.error = p.error;
                    return r;
                }
                const long ll = p.last_line;
                if (!p.text(lab, "the mark of a point")) {
                    r.error = p.error;
                    return r;
                }
                const std::string where = "line " + std::to_string(ll) + ": point " + std::to_string(i + 1) + " of " + tname;
                if (!inside(x)) {
                    r.error = where + " at " + num(x) + " lies outside the signal (0 to " + num(dur) + " s)";
                    return r;
                }
                x = std::clamp(x, 0.0, dur);
                // Compared after clamping, so points must still differ once moved into the signal:
                // with dur 2 and tol 0.01, points at 2.001 and 2.005 both become 2 and the second
                // is refused.
                if (!t.times.empty() && !(x > t.times.back())) {
                    r.error = where + " at " + num(x) + " is not after the point before it (" + num(t.times.back()) +
                              "): points repeated or out of order";
                    return r;
                }
                t.times.push_back(x);
                t.labels.push_back(std::move(lab));
            }
        }
        ts.tiers.push_back(std::move(t));
    }
    // A last check of the finished set as a whole. An empty text means no fault; otherwise the
    // line given is that of the last token read.
    std::string fault = tiers_fault(ts, dur);
    if (!fault.empty()) {
        r.error = "line " + std::to_string(p.last_line) + ": " + fault;
        return r;
    }
    r.ok = true;
    r.tiers = std::move(ts);
    return r;
}

// Builds the whole text in UTF-8 and converts it at the end if asked. The long and the short
// format carry the same values in the same order and differ only in the names and indices around
// them, which is why textgrid_parse can read both.
std::string textgrid_text(const tierset& ts, double dur, tg_format f, tg_encoding e) {
    std::string o;
    const bool lg = f == tg_format::longtext;
    o += "File type = \"ooTextFile\"\nObject class = \"TextGrid\"\n\n";
    if (lg) o += "xmin = 0 \nxmax = " + num(dur) + " \n";
    else o += "0\n" + num(dur) + "\n";
    const std::size_t nt = ts.tiers.size();
    if (nt == 0) {
        o += lg ? "tiers? <absent> \n" : "<absent>\n";
    } else {
        o += lg ? "tiers? <exists> \nsize = " + std::to_string(nt) + " \nitem []: \n" : "<exists>\n" + std::to_string(nt) + "\n";
    }
    for (std::size_t k = 0; k < nt; ++k) {
        const tier& t = ts.tiers[k];
        const bool iv = t.kind == tier_kind::interval;
        const std::string cls = iv ? "\"IntervalTier\"" : "\"TextTier\"";
        const std::size_t n = tier_items(t);
        if (lg) {
            o += "    item [" + std::to_string(k + 1) + "]:\n";
            o += "        class = " + cls + " \n        name = " + quoted(t.name) + " \n";
            o += "        xmin = 0 \n        xmax = " + num(dur) + " \n";
            o += std::string("        ") + (iv ? "intervals" : "points") + ": size = " + std::to_string(n) + " \n";
        } else {
            o += cls + "\n" + quoted(t.name) + "\n0\n" + num(dur) + "\n" + std::to_string(n) + "\n";
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (iv) {
                // num writes times so that they read back as exactly the same doubles; rounding
                // here could make intervals overlap or leave gaps when the file is read again.
                const std::string a = num(tier_start(t, i)), b = num(tier_end(t, i, dur));
                if (lg) {
                    o += "        intervals [" + std::to_string(i + 1) + "]:\n";
                    o += "            xmin = " + a + " \n            xmax = " + b + " \n            text = " +
                         quoted(t.labels[i]) + " \n";
                } else {
                    o += a + "\n" + b + "\n" + quoted(t.labels[i]) + "\n";
                }
            } else {
                const std::string a = num(t.times[i]);
                if (lg) {
                    o += "        points [" + std::to_string(i + 1) + "]:\n";
                    o += "            number = " + a + " \n            mark = " + quoted(t.labels[i]) + " \n";
                } else {
                    o += a + "\n" + quoted(t.labels[i]) + "\n";
                }
            }
        }
    }
    if (e == tg_encoding::utf8) return o;
    std::string w;
    // UTF-16 takes at most two bytes for each byte of UTF-8, plus two for the byte-order mark.
    w.reserve(2 * o.size() + 2);
    put_utf16be(w, o);
    return w;
}

// Works in two passes. The first splits and checks the lines into rows; only then is it known
// whether every row is a point and, for a negative dur, how long the signal is. The second builds
// the tier from the rows.
tg_result labels_parse(std::string_view bytes, std::string_view name, double dur, double tol) {
    tg_result r;
    std::string text;
    if (!annot_decode(bytes, text, &r.error)) return r;
    struct row {
        double a, b;
        std::string label;
        long line;
    };
    std::vector<row> rows;
    std::size_t pos = 0;
    long line = 0;
    while (pos < text.size()) {
        std::size_t e = text.find('\n', pos);
        if (e == std::string::npos) e = text.size();
        std::string_view l(text.data() + pos, e - pos);
        pos = e + 1;
        // Counted before blank and skipped lines are left out, so messages give the line as an
        // editor shows it.
        ++line;
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        if (l.empty() || l[0] == '\\') continue;  // blank, or a frequency range line
        const std::string at = "line " + std::to_string(line) + ": ";
        std::size_t t1 = l.find('\t');
        if (t1 == std::string_view::npos) {
            r.error = at + "no tab after the start time";
            return r;
        }
        // The second tab is optional: without it the rest of the line is the end time and the
        // label is empty. Tabs after the second one stay in the label.
        std::size_t t2 = l.find('\t', t1 + 1);
        std::string_view sa = l.substr(0, t1);
        std::string_view sb = t2 == std::string_view::npos ? l.substr(t1 + 1) : l.substr(t1 + 1, t2 - t1 - 1);
        std::string_view lab = t2 == std::string_view::npos ? std::string_view() : l.substr(t2 + 1);
        row w{0, 0, std::string(lab), line};
        if (!parse_num(sa, w.a)) {
            r.error = at + "the start time \"" + std::string(sa.substr(0, 40)) + "\" is not a number";
            return r;
        }
        if (!parse_num(sb, w.b)) {
            r.error = at + "the end time \"" + std::string(sb.substr(0, 40)) + "\" is not a number";
            return r;
        }
        if (w.label.size() > TIER_MAXLABEL) {
            r.error = at + "a label longer than " + std::to_string(TIER_MAXLABEL) + " bytes";
            return r;
        }
        if (w.b < w.a) {
            r.error = at + "the end " + num(w.b) + " lies before the start " + num(w.a);
            return r;
        }
        // A negative dur turns off only the check at the end; a start before -tol is refused in
        // either case.
        if (w.a < -tol || (dur >= 0 && w.b > dur + tol)) {
            r.error = at + "times " + num(w.a) + " to " + num(w.b) + " lie outside the signal (0 to " + num(dur) + " s)";
            return r;
        }
        rows.push_back(std::move(w));
    }
    // The latest end becomes the length, so the interval that ends last reaches the end of the
    // tier. Without rows the length is 0.
    if (dur < 0) {
        dur = 0;
        for (const row& w : rows) dur = std::max(dur, w.b);
    }
    // Also true without rows, so a file with no label lines gives an empty point tier. The times
    // are compared as read, before clamping.
    const bool points = std::all_of(rows.begin(), rows.end(), [](const row& w) { return w.a == w.b; });
    // For intervals, add_span writes into the last label, so the new tier must already hold its
    // one open interval.
    tier t = tier_new(name, points ? tier_kind::point : tier_kind::interval);
    double prev = 0, cur = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        row& w = rows[i];
        const std::string at = "line " + std::to_string(w.line) + ": ";
        const double a = std::clamp(w.a, 0.0, dur), b = std::clamp(w.b, 0.0, dur);
        if (points) {
            if (!t.times.empty() && !(a > t.times.back())) {
                r.error = at + "the point at " + num(a) + " is not after the one before it: points repeated or out of order";
                return r;
            }
            t.times.push_back(a);
            t.labels.push_back(std::move(w.label));
            continue;
        }
        if (a == b) {
            r.error = at + "a point (start = end) among intervals";
            return r;
        }
        if (i > 0 && a < prev) {
            r.error = at + "the interval from " + num(a) + " starts before the one before it ends (" + num(prev) +
                      "): intervals overlap or are out of order";
            return r;
        }
        if (!add_span(t, cur, a, b, std::move(w.label), dur)) {
            r.error = at + "a label past the end of the signal (" + num(dur) + " s)";
            return r;
        }
        prev = b;
    }
    tierset ts;
    ts.tiers.push_back(std::move(t));
    std::string fault = tiers_fault(ts, dur);
    if (!fault.empty()) {
        r.error = fault;
        return r;
    }
    r.ok = true;
    r.tiers = std::move(ts);
    return r;
}

// Unlabelled intervals are left out because the format has no need of them: labels_parse makes
// them again from the gaps. An interval tier with no labels at all gives an empty text.
std::string labels_text(const tier& t, double dur, bool* changed) {
    std::string o;
    bool ch = false;
    for (std::size_t i = 0; i < tier_items(t); ++i) {
        std::string lab = t.labels[i];
        if (t.kind == tier_kind::interval && lab.empty()) continue;
        // Each such character becomes one blank, so CR LF turns into two. The work is done on a
        // copy, and the tier keeps its label.
        for (char& c : lab)
            if (c == '\t' || c == '\n' || c == '\r') {
                c = ' ';
                ch = true;
            }
        o += num(tier_start(t, i)) + "\t" + num(tier_end(t, i, dur)) + "\t" + lab + "\n";
    }
    if (changed) *changed = ch;
    return o;
}

bool annot_read_file(const std::string& path, std::string& bytes, std::string* error) {
    auto say = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    // Opened without blocking: a FIFO or a device never makes the caller wait.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return say(std::strerror(errno));
    struct stat st {};
    // Asked of the open descriptor and not of the path, so the answer holds for the very file that
    // will be read, even if the name is changed meanwhile. A directory can be opened for reading
    // but is refused here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return say("not a regular file");
    }
    if (st.st_size > TG_MAXFILE) {
        ::close(fd);
        return say("too large for an annotation file (" + std::to_string(st.st_size) + " bytes, at most " +
                   std::to_string(TG_MAXFILE) + ")");
    }
    bytes.assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    // read may return fewer bytes than asked for, so it is repeated from where it stopped; a call
    // interrupted by a signal is simply made again.
    while (got < bytes.size()) {
        ssize_t k = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        got += static_cast<std::size_t>(k);
    }
    ::close(fd);
    bytes.resize(got);
    return true;
}

bool annot_write_file(const std::string& path, std::string_view bytes, std::string* error) {
    // The temporary file goes into the same directory because rename works only within one file
    // system. mkstemp replaces the X's in tmp in place, so tmp afterwards holds the real name for
    // rename and unlink.
    std::string tmp = path + ".tamro-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    auto say = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    if (fd < 0) return say(std::strerror(errno));
    // New files get the usual mode (0666 less the umask), not mkstemp's 0600.
    mode_t um = ::umask(0);
    ::umask(um);
    ::fchmod(fd, 0666 & ~um);
    std::size_t put = 0;
    bool ok = true;
    // write may take only part of the bytes, so put marks how far it has come. Empty bytes skip
    // the loop and give an empty file.
    while (put < bytes.size()) {
        ssize_t k = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            ok = false;
            break;
        }
        put += static_cast<std::size_t>(k);
    }
    // Saved at once, since close and unlink below may change errno.
    int err = ok ? 0 : errno;
    // Some write errors are reported only by close, so it is checked before the rename. An earlier
    // error is kept, being the first cause.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // rename puts the new file in place in one step: readers of path find either the old content
    // or the complete new one.
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return say(err ? std::strerror(err) : "write failed");
    }
    return true;
}

// The dot counts only after the last slash. "a/take.1.wav" gives "a/take.1.TextGrid", while in
// "rec.d/take" the dot belongs to the directory and the result is "rec.d/take.TextGrid".
std::string textgrid_beside(const std::string& sound) {
    std::size_t slash = sound.find_last_of('/'), dot = sound.find_last_of('.');
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? sound.substr(0, dot) : sound;
    return stem + ".TextGrid";
}

bool textgrid_write_beside(const std::string& sound, const tierset& ts, double dur, std::string* error) {
    // Counts as success, and a TextGrid already there is left as it is.
    if (ts.tiers.empty()) return true;
    return annot_write_file(textgrid_beside(sound), textgrid_text(ts, dur), error);
}

tg_result annot_load(const std::string& path, double dur, double tol) {
    tg_result r;
    std::string bytes;
    // annot_read_file has already put the path into its message, so this return comes before the
    // line that adds it to parse errors.
    if (!annot_read_file(path, bytes, &r.error)) return r;
    // Only these two spellings select the label reader; ".Txt" goes to textgrid_parse.
    const bool lab = path.size() >= 4 && (path.compare(path.size() - 4, 4, ".txt") == 0 ||
                                          path.compare(path.size() - 4, 4, ".TXT") == 0);
    if (lab) {
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
        // taken. "/a/words.txt" names the tier "words".
        std::string base = path.substr(path.find_last_of('/') + 1);
        base = base.substr(0, base.size() - 4);
        r = labels_parse(bytes, base, dur, tol);
    } else {
        r = textgrid_parse(bytes, dur, tol);
    }
    if (!r.ok) r.error = path + ": " + r.error;
    return r;
}
