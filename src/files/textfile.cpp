// Text file formats: LST (one value per line, read and written), C-source
// arrays and plot files (written).
//
// The LST reader reads the file twice through a text stream in pieces of at
// most 79 characters: once to count the values and find their peak, once to
// store them.  Writers print through a stream from wtopen and finish with
// wtclose, whose result says whether the file is complete and in place.
#include "files/formats.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "files/loadfile.h"
#include "files/savefile.h"
#include "analysis/trans.h"
#include "signal/edit.h"
#include "signal/report.h"

namespace {

bool numstart(char c) { return std::strchr("+,-./0123456789", c) != nullptr && c != 0; }

const char* skipblank(const char* p) {
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

// A double as the low 16 bits of its integer part: not finite gives 0, the
// rest is clamped to the int64 range first, so no conversion is undefined.
int16_t low16(double v) {
    if (!std::isfinite(v)) return 0;
    v = std::trunc(v);
    int64_t i;
    if (v >= 9223372036854775807.0) i = INT64_MAX;
    else if (v <= -9223372036854775808.0) i = INT64_MIN;
    else i = static_cast<int64_t>(v);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(i)));
}

// Single precision, clamped so that the conversion from double is defined.
float tofloat(double d) {
    if (!std::isfinite(d)) return 0;
    if (d > FLT_MAX) return FLT_MAX;
    if (d < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(d);
}

}  // namespace

// ---------------------------------------------------------------- LST

int valid_data(const char* line, float* value, int* isfloat) {
    const char* p = skipblank(line);
    if (!numstart(*p)) return 0;
    if (const char* c = std::strchr(p, ',')) {
        p = skipblank(c + 1);
        if (!numstart(*p)) return 0;
    }
    if (std::strchr(p, '.')) {
        double d = tofloat(std::strtod(p, nullptr));
        *value = static_cast<float>(d);
        if (*value != 0) *isfloat = 1;
    } else {
        *value = static_cast<float>(std::strtoll(p, nullptr, 10));
    }
    return 1;
}

void loadfile_lst(load_job& j, const char* path) {
    char m[160];
    std::FILE* f = std::fopen(path, "r");
    if (!f) {
        std::snprintf(m, sizeof m, " Can't open '%s'.", path);
        report_wait(m);
        return;
    }
    sigrec& s = j.s;
    int32_t rate = j.o.def_rate;
    s.ctime = static_cast<int32_t>(std::time(nullptr));
    setname(s, path);
    for (int32_t& mk : s.mark) mk = -1;

    char line[80];
    long count = 0;
    float peak = 0, v;
    int isfloat = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (!valid_data(line, &v, &isfloat)) continue;
        count++;
        if (std::fabs(v) > peak) peak = std::fabs(v);
    }
    if (count == 0) {
        std::fclose(f);
        report_wait(" No signal in file. ");
        return;
    }
    long n = newsize(j, count, 1);
    if (n <= 0) {
        std::fclose(f);
        return;
    }
    float scale = isfloat && peak > 0 ? 32767.0f / peak : 1.0f;
    std::snprintf(m, sizeof m, " Loading (LST) file %s ... ", path);
    report(m);
    std::rewind(f);

    long stored = 0;
    int dummy = 0;
    int16_t* d = s.data.get();
    while (stored < n && std::fgets(line, sizeof line, f)) {
        if (valid_data(line, &v, &dummy)) {
            d[stored++] = low16(isfloat ? static_cast<double>(scale * v) : static_cast<double>(v));
        } else if (!std::strncmp(line, "; rate=", 7)) {
            long long r = std::strtoll(line + 7, nullptr, 10);
            rate = r > INT32_MAX ? INT32_MAX : (r < INT32_MIN ? INT32_MIN : static_cast<int32_t>(r));
        }
    }
    s.nsamp = static_cast<int32_t>(stored);
    s.nchan = 1;
    s.adrate = s.darate = rate;
    s.ftype = static_cast<uint8_t>(j.type);
    s.kind = 0;
    s.dtype = DT_S16;  // numbers, held as 16-bit values (never taken for 8-bit data)
    s.swap = 0;
    finish_signal(s);
    std::fclose(f);
}

int savefile_lst(sigrec& s, int /*row*/, const char* path, long a, long b) {
    std::FILE* f = wtopen(path);
    if (!f) return 0;
    int nc = sig_nc(s);
    std::fprintf(f, "; rate=%ld\n", static_cast<long>(s.adrate));
    const int16_t* d = s.data.get();
    for (long i = a; i < b; i++) {
        for (int j = 0; j < nc; j++) std::fprintf(f, "%7d ", d[i * nc + j]);
        std::fputc('\n', f);
    }
    return wtclose(f);
}

// ---------------------------------------------------------------- C source

void rootfn(char* dst, const char* path) {
    const char* p = path;
    for (const char* q = path; *q; q++)
        if (*q == '/' || *q == '\\') p = q + 1;
    size_t n = std::strcspn(p, ".");
    if (n > 79) n = 79;
    std::memcpy(dst, p, n);
    dst[n] = 0;
}

namespace {

constexpr const char* ckeywords[] = {
    "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else", "enum",
    "extern", "float", "for", "goto", "if", "inline", "int", "long", "register", "restrict", "return",
    "short", "signed", "sizeof", "static", "struct", "switch", "typedef", "union", "unsigned", "void",
    "volatile", "while", "bool", "true", "false"};

// The root name made into a C identifier: other characters become '_', a
// leading digit or a keyword gets a '_' in front, an empty name becomes "_".
void cident(char* id, const char* root) {
    char t[80];
    size_t n = 0;
    for (const char* p = root; *p && n < 78; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        t[n++] = ok ? static_cast<char>(c) : '_';
    }
    t[n] = 0;
    bool prefix = n == 0 || (t[0] >= '0' && t[0] <= '9');
    for (const char* k : ckeywords)
        if (!std::strcmp(t, k)) prefix = true;
    std::snprintf(id, 80, "%s%s", prefix ? "_" : "", t);
}

}  // namespace

int savefile_c(sigrec& s, int /*row*/, const char* path, long a, long b) {
    std::FILE* f = wtopen(path);
    if (!f) return 0;
    int nc = sig_nc(s);
    char root[80], id[80];
    rootfn(root, path);
    cident(id, root);
    long n = (b - a) * nc;
    const int16_t* d = s.data.get() + a * nc;
    bool u8 = s.bits == 8 && s.zero == 128;
    if (u8)
        std::fprintf(f, "static unsigned char %s[%ld] = {", id, n);
    else
        std::fprintf(f, "short %s[%ld] = {", id, n);
    for (long i = 0; i < n; i++) {
        if (u8)
            std::fputs(i % 10 == 0 ? "\n    " : " ", f);
        else if (i % 10 == 0)
            std::fputs("\n    ", f);
        std::fprintf(f, u8 ? "%3d" : "%6d", d[i]);
        std::fputs(i + 1 < n ? "," : "\n", f);
    }
    std::fputs("};\n", f);
    return wtclose(f);
}

// ---------------------------------------------------------------- plot file

namespace {

constexpr const char* ul[4] = {"sec", "msec", "^m^sec", "nsec"};
constexpr double dt[4] = {1, 1000, 1000000, 1000000000};
constexpr const char* fmt[3] = {"i", "f.1", "f.2"};

struct pltout {
    std::FILE* f;
    bool spectrum;
    long a;    // first frame of the segment
    double e;  // kHz per bin (spectrum)
    void point(long x, int v) const {
        if (spectrum)
            std::fprintf(f, "%9.3f %9.2f\n", (a + x) * e, v / ftdbsc + ftdbof);
        else
            std::fprintf(f, "%ld %d\n", x, v);
    }
};

}  // namespace

int savefile_plt(sigrec& s, int /*row*/, const char* path, long a, long b) {
    std::FILE* f = wtopen(path);
    if (!f) return 0;
    scan_record(s);
    int nc = sig_nc(s);
    // The scan may take a new zero level: the end frame holds it too.
    if (s.kind == 0 && s.data && static_cast<std::size_t>(s.nsamp + 1) * nc <= s.datalen)
        for (int j = 0; j < nc; j++) s.data[static_cast<std::size_t>(s.nsamp) * nc + j] = s.zero;
    if (s.adrate <= 0) return wtclose(f);
    long n = b - a;
    // The output name without its extension: cut at the first '.' of its
    // last part, so that a directory such as "../" is kept whole.
    const char* last = path;
    for (const char* q = path; *q; q++)
        if (*q == '/' || *q == '\\') last = q + 1;
    char t[80];
    std::snprintf(t, sizeof t, "%.*s", static_cast<int>(last - path + std::strcspn(last, ".")), path);
    std::fprintf(f, "; %s - PLT file created by TAMRO from '%.40s'\n", t, s.name);
    std::fputs(";\n", f);
    pltout out{f, s.kind != 0, a, 0};
    if (out.spectrum) {
        out.e = (s.adrate / 2000.0) / s.nsamp;
        // The points run from bin a to bin b - 1, so the axis ends at b.
        double xmax = b * out.e;
        std::fputs(";    Spectra ...\n", f);
        std::fprintf(f, ";    sample rate = %.1f Hz\n", static_cast<double>(s.adrate));
        std::fputs(";\n", f);
        std::fputs("xlab=frequency (kHz)\n", f);
        std::fputs("ylab=magnitude (dB)\n", f);
        std::fprintf(f, "xper=90 : xint=%.0f.2 : xllc=1.5 : xlen=8\n", xmax);
        std::fputs("yper=100 : yint=6.2 : yllc=1.5 : ylen=5.5\n", f);
        std::fprintf(f, "xmin=0 : xmax=%.3f : ", xmax);
        std::fputs("ymin=0 : ymax=120 : yhor=y : clip=y\n", f);
    } else {
        double d = static_cast<double>(n) / s.adrate;
        double kd = std::trunc(3 - std::log10(d));
        int k = kd < 0 ? 0 : (kd > 9 ? 9 : static_cast<int>(kd));
        int u = k / 3, fm = k % 3;
        std::fprintf(f, ";    Waveform has %ld, %d-bit, %ssigned values.\n", n, s.bits, s.zero > 0 ? "un" : "");
        std::fprintf(f, ";    sample rate = %.1f Hz\n", static_cast<double>(s.adrate));
        std::fprintf(f, ";    min = %d    max = %d\n", s.smin, s.smax);
        std::fputs(";\n", f);
        std::fprintf(f, "xlab=(%s)\n", ul[u]);
        std::fprintf(f, "xfmt=%s : xgain=%.0f/%.0f\n", fmt[fm], dt[u], static_cast<double>(s.adrate));
        std::fputs("xper=90 : xint=5.2 : xllc=1 : xlen=8.5 : xans=0\n", f);
        std::fputs("yper=90 : yint=2.2 : yllc=3 : ylen=3   : yans=-1\n", f);
        std::fprintf(f, "xmin=0 : xmax=%.3f\n", d * dt[u]);
        std::fprintf(f, "ymin=%d : ymax=%d\n", s.smin, s.smax);
    }
    std::fputs("plty=line\n", f);
    std::fprintf(f, "tlab=%s\n", t);

    const int16_t* data = s.data.get();
    for (int j = 0; j < nc; j++) {
        std::fprintf(f, "data ; for channel %d\n", j + 1);
        auto val = [&](long x) { return static_cast<int>(data[(a + x) * nc + j]); };
        if (n < 1500) {
            for (long x = 0; x < n; x++) out.point(x, val(x));
        } else {
            // About 1000 points: per stretch of `step` frames its two
            // extremes, in the order they were reached.
            long step = n / 500, half = step / 2;
            int mn = val(0), mx = mn;
            long omn = 0, omx = 0;
            for (long x = 0; x < n; x++) {
                int v = val(x);
                if (v < mn) mn = v, omn = x;
                if (v > mx) mx = v, omx = x;
                if (x % step == 0 || x == n - 1) {
                    bool minfirst = omn < omx;
                    out.point(x, minfirst ? mn : mx);
                    if (omn != omx) out.point(x + half, minfirst ? mx : mn);
                    mn = mx = v;
                    omn = omx = x;
                }
            }
        }
        std::fputs("plot\n", f);
    }
    return wtclose(f);
}
