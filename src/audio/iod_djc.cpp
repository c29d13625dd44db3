// The sound-converter interface and its three devices (see iod_djc.h).
//
// Owns the device globals (adbits, adzero, iod_num, adnpts), the choice of
// device (iod_sel) and the file device's open input.  The device table is
// the one place that pairs a device with its operations.
//
// The file device's WAV files are untrusted: chunk sizes are checked against
// the file before they steer a seek or a read, and only 16-bit PCM is taken.
#include "audio/iod_djc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/loadfile.h"
#include "platform/keycodes.h"
#include "platform/sound_sdl.h"
#include "shell/tamro.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

static_assert(int(SND_NOSYSTEM) == IOD_NOSYSTEM && int(SND_NODEVICE) == IOD_NODEVICE &&
              int(SND_NOOUTPUT) == IOD_NOOUTPUT && int(SND_NOINPUT) == IOD_NOINPUT &&
              int(SND_OVERRUN) == IOD_OVERRUN);

int adbits = 8, adzero = 128, iod_num = -1, adnpts = 0;
int iod_sel = 2;

namespace {

void why(const std::string& reason) { log_text("iod", reason); }

// The directory the program started in: loading a file elsewhere changes
// the current directory, but the file device's relative names keep
// meaning the user's directory.
std::string dir_at_start() {
    char b[4096];
    return getcwd(b, sizeof b) ? std::string(b) : std::string();
}
const std::string start_dir = dir_at_start();

// The file named by environment variable var ("" when unset or empty),
// relative names taken from the start directory.
std::string env_path(const char* var) {
    const char* p = std::getenv(var);
    if (!p || !*p) return "";
    if (p[0] == '/' || start_dir.empty()) return p;
    return start_dir + "/" + p;
}

// ---------------------------------------------------------------------------
// WAV files of the file device

// The header fields are unsigned: the file layer's readers, taken as such.
uint32_t le32(const unsigned char* p) { return static_cast<uint32_t>(get32(p)); }
unsigned le16(const unsigned char* p) { return static_cast<uint16_t>(get16(p)); }

struct wavinfo {
    int tag = 0, nc = 0, bits = 0;
    long rate = 0;
    long long data = -1, size = 0;  // data chunk: offset and length in bytes
    long long riff_at = 4, size_at = -1;  // where the two size fields are
};

long long file_size(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    long long n = std::ftell(f);
    return n;
}

// Reads the header of a WAV file; false with a reason when it is not one.
bool wav_scan(std::FILE* f, wavinfo& w, std::string& err) {
    long long n = file_size(f);
    unsigned char h[12];
    if (n < 12 || std::fseek(f, 0, SEEK_SET) != 0 || std::fread(h, 1, 12, f) != 12 ||
        std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0) {
        err = "not a WAV file";
        return false;
    }
    bool fmt = false;
    for (long long at = 12; at + 8 <= n;) {
        unsigned char c[8];
        if (std::fseek(f, static_cast<long>(at), SEEK_SET) != 0 || std::fread(c, 1, 8, f) != 8) break;
        long long len = le32(c + 4), body = at + 8;
        if (std::memcmp(c, "fmt ", 4) == 0) {
            unsigned char b[40] = {};
            long long want = len < 40 ? len : 40;
            if (len < 16 || body + want > n ||
                std::fread(b, 1, static_cast<size_t>(want), f) != static_cast<size_t>(want)) {
                err = "damaged fmt chunk";
                return false;
            }
            w.tag = static_cast<int>(le16(b));
            w.nc = static_cast<int>(le16(b + 2));
            w.rate = static_cast<long>(le32(b + 4));
            w.bits = static_cast<int>(le16(b + 14));
            if (w.tag == 0xFFFE && len >= 40) w.tag = static_cast<int>(le16(b + 24));
            fmt = true;
        } else if (std::memcmp(c, "data", 4) == 0) {
            w.data = body;
            w.size = len > n - body ? n - body : len;  // a cut file: what is there
            w.size_at = at + 4;
            break;
        }
        at = body + len + (len & 1);
    }
    if (!fmt || w.data < 0) {
        err = fmt ? "no data chunk" : "no fmt chunk";
        return false;
    }
    if (w.tag != 1 || w.bits != 16 || w.nc < 1 || w.nc > 8 || w.rate <= 0) {
        err = "not 16-bit PCM";
        return false;
    }
    return true;
}

void wav_header(unsigned char* h, int nc, long rate, uint32_t bytes) {
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, static_cast<int32_t>(36 + bytes));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, nc);
    put32(h + 24, static_cast<int32_t>(rate));
    put32(h + 28, static_cast<int32_t>(rate * nc * 2));
    put16(h + 32, nc * 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, static_cast<int32_t>(bytes));
}

// ---------------------------------------------------------------------------
// The devices

int null_init() { return 0; }
int null_out(const int16_t*, long, int, int) { return 0; }
int null_in(int16_t*, long, int, int, bool, long* got) {
    *got = 0;
    return 0;
}
void null_stop() {}

// File device input: the WAV file of TAMRO_ADC_FILE, read on from where the
// last block ended until the next init_iod.
std::FILE* adc_file = nullptr;
bool adc_tried = false;
long long adc_left = 0;  // frames not yet delivered
int adc_nc = 1;          // channels of the file
long adc_rate = 0;       // its rate
// Live input (the level meter, the vocal-tract display) comes at the file's
// own rate, as from a microphone: the frames delivered since the first block
// and when that was.
long long adc_live = 0;
std::chrono::steady_clock::time_point adc_t0;

// The rate of the WAV file of TAMRO_ADC_FILE, or 0 when it cannot be read.
long adc_file_rate() {
    const std::string name = env_path("TAMRO_ADC_FILE");
    std::FILE* f = name.empty() ? nullptr : std::fopen(name.c_str(), "rb");
    if (!f) return 0;
    wavinfo w;
    std::string err;
    const long r = wav_scan(f, w, err) ? w.rate : 0;
    std::fclose(f);
    return r;
}

// Opens path as a stream ("rb" reads, "r+b" reads and writes, creating the
// file when it is not there) without ever waiting: a FIFO with no other end
// would block a plain open for good, so the open does not block, and
// anything but a regular file (a FIFO, a device, a directory) is refused,
// since the device seeks in its file.  Null with the reason in err.
std::FILE* open_regular(const char* path, bool write, std::string& err) {
    const int flags = (write ? O_RDWR | O_CREAT : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path, flags, 0666);
    if (fd < 0) {
        err = std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        err = "it is not a regular file";
        ::close(fd);
        return nullptr;
    }
    // A regular file never blocks; the flag goes so that stdio sees a plain
    // descriptor.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, write ? "r+b" : "rb");
    if (!f) {
        err = std::strerror(errno);
        ::close(fd);
    }
    return f;
}

void file_stop() {
    if (adc_file) std::fclose(adc_file);
    adc_file = nullptr;
    adc_tried = false;
    adc_left = 0;
    adc_live = 0;
}

int file_init() {
    file_stop();
    return 0;
}

// Appends the samples to TAMRO_DAC_FILE, creating it when it does not exist
// or is empty.  The header is brought up to date before returning, so the
// file is a valid WAV after every play; a file of another rate or channel
// count is refused rather than mixed.
int file_out(const int16_t* s, long frames, int nc, int rate) {
    const std::string name = env_path("TAMRO_DAC_FILE");
    const char* path = name.c_str();
    if (!*path) {
        why("file device: TAMRO_DAC_FILE names no file to play into");
        return IOD_DACFILE;
    }
    std::string err;
    std::FILE* f = open_regular(path, true, err);
    if (!f) {
        why(std::string("file device: cannot write ") + path + ": " + err);
        return IOD_DACFILE;
    }
    wavinfo w;
    long long n = file_size(f);
    if (n == 0) {
        unsigned char h[44];
        wav_header(h, nc, rate, 0);
        if (std::fwrite(h, 1, 44, f) != 44) err = "cannot write the header";
        w.data = 44;
        w.size_at = 40;
    } else if (!wav_scan(f, w, err)) {
    } else if (w.nc != nc || w.rate != rate) {
        err = "holds " + std::to_string(w.nc) + " channel(s) at " + std::to_string(w.rate) +
              " Hz, not " + std::to_string(nc) + " at " + std::to_string(rate);
    } else if (w.data + w.size != n) {
        err = "has chunks after its samples";
    }
    unsigned long long add = static_cast<unsigned long long>(frames) * nc * 2;
    long long total = (n == 0 ? 0 : w.size) + static_cast<long long>(add);
    if (err.empty() && w.data + total > 0xFFFFFFF0LL) err = "would grow beyond 4 GiB";
    if (err.empty()) {
        // Little-endian bytes, in blocks.
        unsigned char blk[4096];
        long long values = static_cast<long long>(frames) * nc;
        std::fseek(f, 0, SEEK_END);
        for (long long i = 0; i < values && err.empty();) {
            int k = 0;
            for (; k < 2048 && i < values; ++k, ++i) put16(blk + 2 * k, s[i]);
            if (std::fwrite(blk, 1, static_cast<size_t>(2 * k), f) != static_cast<size_t>(2 * k))
                err = "write failed";
        }
        unsigned char v[4];
        put32(v, static_cast<int32_t>(w.data + total - 8));
        if (err.empty() && (std::fseek(f, 4, SEEK_SET) != 0 || std::fwrite(v, 1, 4, f) != 4))
            err = "write failed";
        put32(v, static_cast<int32_t>(total));
        if (err.empty() && (std::fseek(f, static_cast<long>(w.size_at), SEEK_SET) != 0 ||
                            std::fwrite(v, 1, 4, f) != 4))
            err = "write failed";
    }
    if (std::fclose(f) != 0 && err.empty()) err = "write failed";
    if (!err.empty()) {
        why(std::string("file device: ") + path + ": " + err);
        return IOD_DACFILE;
    }
    return 0;
}

// Delivers the next frames of TAMRO_ADC_FILE, fewer at its end.  A request
// for other channels than the file has takes its frames channel by channel:
// the first nc of a wider file, the last one repeated for a narrower file.
// A pending event ends the input at once.
int file_in(int16_t* buf, long frames, int nc, int, bool more, long* got) {
    *got = 0;
    if (!adc_tried) {
        adc_tried = true;
        const std::string name = env_path("TAMRO_ADC_FILE");
        const char* path = name.c_str();
        std::string err;
        wavinfo w;
        if (!*path) {
            err = "TAMRO_ADC_FILE names no file to record from";
        } else if (!(adc_file = open_regular(path, false, err))) {
            err = std::string("cannot read ") + path + ": " + err;
        } else if (!wav_scan(adc_file, w, err) ||
                   std::fseek(adc_file, static_cast<long>(w.data), SEEK_SET) != 0) {
            err = std::string(path) + ": " + (err.empty() ? "cannot seek" : err);
        }
        if (!err.empty()) {
            if (adc_file) std::fclose(adc_file);
            adc_file = nullptr;
            why("file device: " + err);
            return IOD_ADCFILE;
        }
        adc_nc = w.nc;
        adc_rate = w.rate;
        adc_left = w.size / (2LL * w.nc);
    }
    if (!adc_file) return IOD_ADCFILE;
    if (chkevent()) return 0;
    if (more && adc_rate > 0) {
        // A live block is ready when its last frame would have been spoken;
        // a key ends the wait (and the input) as it would a microphone's.
        using namespace std::chrono;
        const auto now = steady_clock::now();
        if (adc_live == 0) adc_t0 = now;
        const long long n = std::min<long long>(frames, adc_left);
        const auto due = adc_t0 + microseconds((adc_live + n) * 1000000LL / adc_rate);
        while (steady_clock::now() < due) {
            if (chkevent()) return 0;
            std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(5), due - steady_clock::now()));
        }
    }
    long long want = std::min<long long>(frames, adc_left), done = 0;
    unsigned char blk[4096];
    const long long per = static_cast<long long>(sizeof blk) / (2 * adc_nc);  // frames a read
    while (done < want) {
        long long k = std::min(per, want - done);
        size_t bytes = static_cast<size_t>(k * 2 * adc_nc);
        size_t r = std::fread(blk, 1, bytes, adc_file);
        long long whole = static_cast<long long>(r) / (2 * adc_nc);
        for (long long f = 0; f < whole; ++f)
            for (int j = 0; j < nc; ++j)
                buf[(done + f) * nc + j] =
                    get16(blk + 2 * (f * adc_nc + std::min(j, adc_nc - 1)));
        done += whole;
        if (r < bytes) {  // the file shrank under us: it ends here
            adc_left = done;
            break;
        }
    }
    adc_left -= done;
    if (more) adc_live += done;
    *got = static_cast<long>(done);
    return 0;
}

// The computer's sound.
int sound_init() {
    snd_stop_input();
    std::string err;
    int r = snd_init(err);
    if (r) why(err);
    return r;
}

// Esc ends a play early (and is taken); a quit request (Ctrl-C, the window
// closed) ends it too and stays pending so the program then leaves; other
// events stay for the command loop.
int play_stop() {
    int e = chkevent();
    if (e == K_CTRL_C) return 1;
    if (e != K_ESC) return 0;
    getevent();
    return 1;
}

int rec_stop() { return chkevent() != 0; }

int sound_out(const int16_t* s, long frames, int nc, int rate) {
    std::string err;
    int r = snd_play(s, frames, nc, rate, play_stop, err);
    if (r) why(err);
    return r;
}

int sound_in(int16_t* buf, long frames, int nc, int rate, bool more, long* got) {
    std::string err;
    int r = snd_record(buf, frames, nc, rate, rec_stop, got, err, more);
    if (r) why(err);
    return r;
}

struct iodev {
    const char* name;
    const char* item;  // its SET Device menu item
    const char* what;  // said when it is chosen
    int bits, zero;
    int (*init)();
    int (*out)(const int16_t*, long, int, int);
    int (*in)(int16_t*, long, int, int, bool, long*);
    void (*stop)();
};

constexpr iodev devs[NIOD] = {
    {"null", "Null", "no sound (nothing is played or recorded)", 0, 0, null_init, null_out,
     null_in, null_stop},
    {"file", "File", "the WAV files of TAMRO_DAC_FILE and TAMRO_ADC_FILE", 16, 0, file_init,
     file_out, file_in, file_stop},
    {"sound", "Sound", "the computer's sound", 16, 0, sound_init, sound_out, sound_in, snd_close},
};

struct iodname {
    const char* name;
    int dev;
};
constexpr iodname names[] = {{"sb", 2}, {"internal", 2}, {"null", 0}, {"file", 1}};

bool bad_request(int32_t rate, int nchan) { return rate <= 0 || nchan < 1 || nchan > 8; }

}  // namespace

int init_iod() {
    if (iod_sel < 0 || iod_sel >= NIOD) iod_sel = 0;
    const iodev& d = devs[iod_sel];
    iod_num = -1;
    if (int r = d.init()) return r;
    adbits = d.bits;
    adzero = d.zero;
    iod_num = iod_sel;
    return 0;
}

int output_dac(const int16_t* samples, int32_t count, int32_t rate, int nchan) {
    if (count <= 0 || !samples) return 0;
    if (iod_num < 0 || iod_num >= NIOD) return IOD_NOTREADY;
    if (bad_request(rate, nchan)) return IOD_BADREQ;
    return devs[iod_num].out(samples, count, nchan, rate);
}

int input_adc(int16_t* samples, int32_t count, int32_t rate, int nchan, int more) {
    adnpts = 0;
    if (count <= 0 || !samples) return 0;
    if (iod_num < 0 || iod_num >= NIOD) return IOD_NOTREADY;
    if (bad_request(rate, nchan)) return IOD_BADREQ;
    long got = 0;
    int r = devs[iod_num].in(samples, count, nchan, rate, more != 0, &got);
    adnpts = static_cast<int>(got < 0 ? 0 : (got > count ? count : got));
    return r;
}

void input_end() {
    snd_stop_input();
    adc_live = 0;
}

int input_rate() {
    if (iod_num == 1) return static_cast<int>(adc_file_rate());  // the file device: its file's rate
    return 0;
}

void stop_iod() {
    for (const auto& d : devs) d.stop();
}

void devicequery() {
    const char* mis[NIOD + 1];
    for (int i = 0; i < NIOD; ++i) mis[i] = devs[i].item;
    mis[NIOD] = "";
    int e = menu("DEVICE", mis);
    for (int i = 0; i < NIOD; ++i) {
        if (e != devs[i].item[0]) continue;
        if (i != iod_sel) {
            devs[iod_sel].stop();
            iod_sel = i;
            iod_num = -1;  // the next play initialises the new device
        }
        char m[96];
        std::snprintf(m, sizeof m, " Sound device: %s.", devs[i].what);
        putmsgwk(m);
        return;
    }
}

void find_iod() { putmsgwk(" This function is not implemented."); }

int iod_lookup(const char* name) {
    for (const auto& n : names)
        if (std::strcmp(n.name, name) == 0) return n.dev;
    return -1;
}

const char* iod_name(int dev) { return dev >= 0 && dev < NIOD ? devs[dev].name : "none"; }

void reset_iod() {
    stop_iod();
    adbits = 8;
    adzero = 128;
    iod_num = -1;
    adnpts = 0;
    iod_sel = 2;
}
