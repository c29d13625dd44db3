// SDL2 audio backend; see sound_sdl.h.
//
// One transfer at a time; only a capture may stay open between calls (for
// the live displays, see snd_record).  The ring buffer is a single-producer,
// single-consumer queue of 16-bit values: the producer (the caller's
// thread for playback, SDL's audio thread for capture) advances `wr`, the
// consumer advances `rd`; both counters only grow, and their difference is
// the fill.  Values are moved in whole frames, so a frame is never split
// between two callbacks.
#include "platform/sound_sdl.h"

#include "platform/sdl_api.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

namespace {

struct ring {
    std::unique_ptr<int16_t[]> v;
    uint64_t mask = 0;  // capacity - 1 (capacity a power of two)
    int nc = 1;
    std::atomic<uint64_t> wr{0}, rd{0};
    std::atomic<uint64_t> calls{0};  // callbacks run so far
    std::atomic<bool> overrun{false};
    std::atomic<int64_t> first_ns{0};  // when the first samples were handed over
};

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t last_first_ns = 0;

uint64_t pow2_at_least(uint64_t n) {
    uint64_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// At most 2^22 values (8 MiB): seconds of sound at any rate SDL plays.
bool make_ring(ring& r, uint64_t values, int nc) {
    uint64_t cap = pow2_at_least(std::min<uint64_t>(values, uint64_t{1} << 22));
    r.v.reset(new (std::nothrow) int16_t[cap]);
    if (!r.v) return false;
    r.mask = cap - 1;
    r.nc = nc;
    return true;
}

// Device buffer of about 10 ms, so that playback starts soon after the key.
Uint16 buffer_frames(int rate) {
    uint64_t f = pow2_at_least(static_cast<uint64_t>(rate) / 100);
    return static_cast<Uint16>(std::clamp<uint64_t>(f, 64, 4096));
}

// Audio thread, playback: hand over what the ring holds, silence after it.
void SDLCALL play_cb(void* user, Uint8* stream, int len) {
    ring& r = *static_cast<ring*>(user);
    int16_t* out = reinterpret_cast<int16_t*>(stream);
    uint64_t n = static_cast<uint64_t>(len) / 2;
    uint64_t rd = r.rd.load(std::memory_order_relaxed);
    uint64_t k = std::min(n, r.wr.load(std::memory_order_acquire) - rd);
    for (uint64_t i = 0; i < k; ++i) out[i] = r.v[(rd + i) & r.mask];
    std::memset(out + k, 0, (n - k) * 2);
    if (rd == 0 && k > 0) r.first_ns.store(now_ns(), std::memory_order_relaxed);
    r.rd.store(rd + k, std::memory_order_release);
    r.calls.fetch_add(1, std::memory_order_release);
}

// Audio thread, capture: append whole frames while there is room; a full
// ring marks an overrun instead of overwriting what the caller has not read.
void SDLCALL rec_cb(void* user, Uint8* stream, int len) {
    ring& r = *static_cast<ring*>(user);
    const int16_t* in = reinterpret_cast<const int16_t*>(stream);
    uint64_t n = static_cast<uint64_t>(len) / 2;
    uint64_t wr = r.wr.load(std::memory_order_relaxed);
    uint64_t room = r.mask + 1 - (wr - r.rd.load(std::memory_order_acquire));
    uint64_t k = std::min(n, room);
    k -= k % static_cast<uint64_t>(r.nc);
    for (uint64_t i = 0; i < k; ++i) r.v[(wr + i) & r.mask] = in[i];
    if (k < n) r.overrun.store(true, std::memory_order_relaxed);
    r.wr.store(wr + k, std::memory_order_release);
    r.calls.fetch_add(1, std::memory_order_release);
}

SDL_AudioDeviceID open_dev(int capture, int nc, int rate, SDL_AudioCallback cb, ring& r) {
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(nc);
    want.samples = buffer_frames(rate);
    want.callback = cb;
    want.userdata = &r;
    // No changes allowed: SDL converts between this format and the hardware's.
    return sdl.SDL_OpenAudioDevice(nullptr, capture, &want, &have, 0);
}

// How long a transfer waits for the device to move before calling it dead.
constexpr Uint32 STALL_MS = 2000;

bool bad_request(long frames, int nc, int rate, std::string& err) {
    if (nc >= 1 && nc <= 8 && rate > 0 && frames >= 0) return false;
    err = "unusable request (channels " + std::to_string(nc) + ", rate " + std::to_string(rate) + ")";
    return true;
}

}  // namespace

namespace {

// The open capture device: kept between calls that ask for it, so that a
// live display reads one continuous input.
struct capture {
    SDL_AudioDeviceID dev = 0;
    int nc = 0, rate = 0;
    ring r;
} cap;

void cap_close() {
    if (cap.dev) sdl.SDL_CloseAudioDevice(cap.dev);
    cap.dev = 0;
}

int cap_open(int nc, int rate, std::string& err) {
    ring& r = cap.r;
    r.wr.store(0);
    r.rd.store(0);
    r.calls.store(0);
    r.overrun.store(false);
    if (!make_ring(r, std::max<uint64_t>(static_cast<uint64_t>(rate) * nc, 16384), nc)) {
        err = "no memory for the capture buffer";
        return SND_NOINPUT;
    }
    cap.dev = open_dev(1, nc, rate, rec_cb, r);
    if (!cap.dev) {
        err = std::string("SDL audio input: ") + sdl.SDL_GetError();
        return SND_NOINPUT;
    }
    cap.nc = nc;
    cap.rate = rate;
    sdl.SDL_PauseAudioDevice(cap.dev, 0);
    return SND_OK;
}

}  // namespace

int snd_init(std::string& err) {
    if (!sdl_load(err)) return SND_NOSYSTEM;
    if (!sdl.SDL_WasInit(SDL_INIT_AUDIO)) {
        sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            err = std::string("SDL audio: ") + sdl.SDL_GetError();
            return SND_NOSYSTEM;
        }
    }
    // A count of -1 means the driver cannot tell: opening will show.
    int nout = sdl.SDL_GetNumAudioDevices(0), nin = sdl.SDL_GetNumAudioDevices(1);
    if (nout == 0 && nin == 0) {
        const char* d = sdl.SDL_GetCurrentAudioDriver();
        err = std::string("SDL audio driver '") + (d ? d : "?") + "' finds no sound device";
        sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);  // try afresh next time
        return SND_NODEVICE;
    }
    return SND_OK;
}

int snd_play(const int16_t* s, long frames, int nc, int rate, snd_stopfn stop, std::string& err) {
    last_first_ns = 0;
    cap_close();
    if (frames <= 0) return SND_OK;
    if (bad_request(frames, nc, rate, err)) return SND_NOOUTPUT;
    if (!sdl_load(err)) return SND_NOSYSTEM;
    ring r;
    Uint16 bf = buffer_frames(rate);
    uint64_t total = static_cast<uint64_t>(frames) * static_cast<uint64_t>(nc);
    if (!make_ring(r, std::max<uint64_t>(static_cast<uint64_t>(rate) * nc / 2, 8u * bf * nc), nc)) {
        err = "no memory for the playback buffer";
        return SND_NOOUTPUT;
    }
    const uint64_t capacity = r.mask + 1;
    uint64_t pushed = 0;
    // Hands the ring as many whole frames as fit.
    auto push = [&] {
        uint64_t room = capacity - (pushed - r.rd.load(std::memory_order_acquire));
        uint64_t k = std::min(room, total - pushed);
        k -= k % static_cast<uint64_t>(nc);
        for (uint64_t i = 0; i < k; ++i) r.v[(pushed + i) & r.mask] = s[pushed + i];
        pushed += k;
        r.wr.store(pushed, std::memory_order_release);
    };
    push();  // the first callback finds samples waiting
    SDL_AudioDeviceID dev = open_dev(0, nc, rate, play_cb, r);
    if (!dev) {
        err = std::string("SDL audio output: ") + sdl.SDL_GetError();
        return SND_NOOUTPUT;
    }
    sdl.SDL_PauseAudioDevice(dev, 0);
    int result = SND_OK;
    uint64_t last_rd = 0, tail_call = 0;
    Uint32 moved = sdl.SDL_GetTicks();
    for (;;) {
        if (stop && stop()) break;
        push();
        uint64_t rd = r.rd.load(std::memory_order_acquire);
        uint64_t calls = r.calls.load(std::memory_order_acquire);
        Uint32 now = sdl.SDL_GetTicks();
        if (rd != last_rd) {
            last_rd = rd;
            moved = now;
        }
        if (rd == total) {
            // The callback that took the last samples has run; one more call
            // means that chunk has gone to the device.
            if (!tail_call) tail_call = calls;
            if (calls > tail_call) break;
        }
        if (now - moved > STALL_MS) {
            err = "SDL audio output stopped taking samples";
            result = SND_NOOUTPUT;
            break;
        }
        sdl.SDL_Delay(1);
    }
    sdl.SDL_CloseAudioDevice(dev);  // SDL lets the device buffer drain first
    last_first_ns = r.first_ns.load(std::memory_order_relaxed);
    return result;
}

int snd_record(int16_t* buf, long frames, int nc, int rate, snd_stopfn stop, long* got,
               std::string& err, bool keep) {
    *got = 0;
    if (frames <= 0) return SND_OK;
    if (bad_request(frames, nc, rate, err)) return SND_NOINPUT;
    if (!sdl_load(err)) return SND_NOSYSTEM;
    if (cap.dev && (cap.nc != nc || cap.rate != rate)) cap_close();
    ring& r = cap.r;
    if (!cap.dev) {
        if (int e = cap_open(nc, rate, err)) return e;
    } else if (r.overrun.load(std::memory_order_relaxed)) {
        // A kept input whose reader fell behind: go on from the newest
        // samples (a live display wants now, not the backlog).
        r.rd.store(r.wr.load(std::memory_order_acquire), std::memory_order_release);
        r.overrun.store(false, std::memory_order_relaxed);
    }
    const uint64_t total = static_cast<uint64_t>(frames) * static_cast<uint64_t>(nc);
    const uint64_t base = r.rd.load(std::memory_order_relaxed);
    uint64_t taken = 0;
    int result = SND_OK;
    Uint32 moved = sdl.SDL_GetTicks();
    while (taken < total) {
        uint64_t wr = r.wr.load(std::memory_order_acquire);
        uint64_t k = std::min(wr - (base + taken), total - taken);
        for (uint64_t i = 0; i < k; ++i) buf[taken + i] = r.v[(base + taken + i) & r.mask];
        taken += k;
        r.rd.store(base + taken, std::memory_order_release);
        Uint32 now = sdl.SDL_GetTicks();
        if (k) moved = now;
        if (taken >= total) break;
        if (r.overrun.load(std::memory_order_relaxed)) {
            err = "SDL audio input: samples lost (the program did not keep up)";
            result = SND_OVERRUN;
            break;
        }
        if (stop && stop()) break;
        if (now - moved > STALL_MS) {
            err = "SDL audio input delivers no samples";
            result = SND_NOINPUT;
            break;
        }
        sdl.SDL_Delay(1);
    }
    if (!keep || taken < total || result) cap_close();
    *got = static_cast<long>(taken / static_cast<uint64_t>(nc));
    return result;
}

void snd_stop_input() { cap_close(); }

int64_t snd_first_sample_ns() { return last_first_ns; }

void snd_close() {
    if (!sdl_loaded()) return;  // SDL never started: nothing is open
    if (!sdl.SDL_WasInit(SDL_INIT_AUDIO)) cap.dev = 0;  // SDL as a whole is gone, and its devices
    cap_close();
    if (sdl.SDL_WasInit(SDL_INIT_AUDIO)) sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
