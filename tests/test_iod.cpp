// The device layer and its three devices: null, the WAV files of the file
// device, and the computer's sound through SDL's own drivers that need no
// hardware (disk writes playback to a file and reads capture from one;
// dummy plays into nothing), plus the default driver on a machine without
// a sound card.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "audio/iod_djc.h"
#include "audio/rap.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "sound_files.h"
#include "testutil.h"
#include "ui/g_grx.h"

namespace {

// Sends samples to the null, file and SDL devices through output_dac and input_adc, then compares
// what arrives, sample by sample where a file or buffer holds it. Most tests set the environment
// variables that name a device's files, call use() to start from a clean state with one device,
// transfer, and read the result back. They work on the program's globals: iod_sel picks the device
// for init_iod, adnpts reports how many frames an input delivered, and keyval holds a pending
// event. Where the return code says too little, the reason is looked up in the log file named by
// TAMRO_LOG.
const bool logging = log_capture("iod");

// Passed to script_on_end as a function, so it has to keep this signature. Esc is the key that
// playback takes as its stop signal.
int esc_at_end() { return K_ESC; }

// What a driver wrote, with its leading and trailing silence taken off.
std::vector<int16_t> trimmed(std::vector<int16_t> v) {
    // The kept part is the half-open range from a to b: {0, 0, 5, 0, 7, 0} gives a = 2 and b = 5,
    // so {5, 0, 7}, with the inner zero kept. Pure silence makes a reach b and gives an empty
    // vector. A signal compared with the result must itself neither begin nor end with a zero
    // sample.
    size_t a = 0, b = v.size();
    while (a < b && v[a] == 0) ++a;
    while (b > a && v[b - 1] == 0) --b;
    // Iterators do not convert to int16_t, so these braces call the range constructor and not the
    // element list.
    return {v.begin() + static_cast<long>(a), v.begin() + static_cast<long>(b)};
}

// Sets a variable for the length of a scope, so that a test that leaves early through a failed
// ASSERT does not pass its setting on to the next. The destructor removes the variable and does
// not bring back an earlier value.
struct env_var {
    std::string name;
    env_var(const char* n, const std::string& v) : name(n) { setenv(n, v.c_str(), 1); }
    ~env_var() { unsetenv(name.c_str()); }
};

// The device must be chosen before init_iod, which acts on iod_sel. A failed ASSERT returns from
// this helper only: the test is marked as failed, but its remaining lines still run.
void use(int dev) {
    fresh_start();
    script_on_end(esc_at_end);
    iod_sel = dev;
    ASSERT_EQ(init_iod(), 0);
}

TEST(NullDevice, ReadyWithoutResolutionAndTransfersNothing) {
    use(0);
    EXPECT_EQ(adbits, 0);
    EXPECT_EQ(adzero, 0);
    EXPECT_EQ(iod_num, 0);
    // The sevens show that input leaves the buffer alone. Both calls return 0 although nothing
    // moves, so a caller has to look at adnpts, not at the return code, to learn whether samples
    // came.
    int16_t b[4] = {7, 7, 7, 7};
    EXPECT_EQ(output_dac(b, 4, 10000), 0);
    EXPECT_EQ(input_adc(b, 4, 10000), 0);
    EXPECT_EQ(adnpts, 0);
    EXPECT_EQ(b[0], 7);
}

TEST(DeviceLayer, NamesRequestsAndReadiness) {
    // Two names lead to device 2. The lookup is case-sensitive ("SB" is unknown), and an empty
    // name is unknown too rather than a default.
    struct { const char* name; int dev; } names[] = {
        {"sb", 2}, {"internal", 2}, {"null", 0}, {"file", 1}, {"dt", -1}, {"SB", -1}, {"", -1}};
    for (auto n : names) EXPECT_EQ(iod_lookup(n.name), n.dev) << n.name;

    // use() would run init_iod, so the state before it can be reached only with a bare
    // fresh_start.
    fresh_start();
    int16_t b[2] = {};
    EXPECT_EQ(output_dac(b, 2, 10000), IOD_NOTREADY) << "a transfer before init_iod";
    iod_sel = 1;
    ASSERT_EQ(init_iod(), 0);
    EXPECT_EQ(adbits, 16);
    EXPECT_EQ(iod_num, 1);
    // A rate of 0 and a count of 9 channels are bad requests, while a zero or negative length is
    // simply nothing to do and returns 0.
    EXPECT_EQ(output_dac(b, 2, 0), IOD_BADREQ);
    EXPECT_EQ(output_dac(b, 2, 10000, 9), IOD_BADREQ);
    EXPECT_EQ(output_dac(b, 0, 10000), 0) << "nothing to play is no error";
    EXPECT_EQ(output_dac(b, -5, 10000), 0);
}

TEST(DeviceOption, NamesTheDeviceAndAnUnknownNameGivesNoSound) {
    fresh_start();
    // Writable arrays, because the argument vector holds char* and string literals do not convert
    // to that.
    char prog[] = "tamro", p[] = "-p", file[] = "file", bogus[] = "vmk", name[] = "a.wav";
    char* w1[] = {prog, p, file, name};
    read_args(4, w1);
    EXPECT_EQ(iod_sel, 1);
    EXPECT_STREQ(clfn[0], "a.wav");
    testing::internal::CaptureStderr();
    // No fresh_start comes between the two calls: iod_sel is still 1 from the first, so the 0
    // below shows that an unknown name replaces an earlier choice.
    char* w2[] = {prog, p, bogus};
    read_args(3, w2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(iod_sel, 0);
    EXPECT_NE(err.find("unknown sound device 'vmk'"), std::string::npos) << err;
}

// ---------------------------------------------------------------------------
// The file device

TEST(FileDevice, PlaysAppendAValidWavAfterEveryPlay) {
    std::string dir = temp_dir("iod_dac");
    env_var out("TAMRO_DAC_FILE", dir + "/out.wav");
    use(1);
    // Lengths given to output_dac count frames, not values: a holds 300 stereo frames, which is
    // 600 values or 1200 bytes, and b holds 2 frames in 4 values. The values in b include both
    // ends of the 16-bit range, to catch clipping or a sign error.
    std::vector<int16_t> a = ramp(300, 2), b = {-32768, 32767, 5, -5};
    ASSERT_EQ(output_dac(a.data(), 300, 22050, 2), 0);
    std::string f = read_file(dir + "/out.wav");
    // The header takes 44 bytes: 12 for RIFF and WAVE, 24 for the fmt chunk and 8 for the head of
    // the data chunk. With 1200 bytes of samples the file has 1244, and the RIFF size at offset 4
    // is 1236, since it leaves out its own first 8 bytes.
    ASSERT_EQ(f.size(), 44 + a.size() * 2);
    EXPECT_EQ(f.substr(0, 4), "RIFF");
    EXPECT_EQ(at32(f, 4), f.size() - 8);
    EXPECT_EQ(at16(f, 22), 2) << "channels";
    EXPECT_EQ(at32(f, 24), 22050u) << "rate";
    EXPECT_EQ(at16(f, 34), 16) << "bits";
    EXPECT_EQ(at32(f, 40), a.size() * 2);
    EXPECT_EQ(raw16(f, 44), a);

    // The second play must rewrite both size fields as well as add samples: 8 more bytes make the
    // data size 1208 and the RIFF size 1244.
    ASSERT_EQ(output_dac(b.data(), 2, 22050, 2), 0);
    f = read_file(dir + "/out.wav");
    EXPECT_EQ(at32(f, 4), f.size() - 8);
    EXPECT_EQ(at32(f, 40), (a.size() + b.size()) * 2);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(raw16(f, 44), a);
}

TEST(FileDevice, RefusesWhatItCannotAppendToAndLeavesItAsItWas) {
    std::string dir = temp_dir("iod_dac_bad");
    std::string path = dir + "/out.wav";
    env_var out("TAMRO_DAC_FILE", path);
    use(1);
    int16_t s[2] = {1, 2};
    // The request below is 10000 Hz mono, and the three WAV cases each differ from it in a single
    // property, so a refusal can be put down to that property.
    struct { const char* what; std::string bytes; } cases[] = {
        {"another rate", wav({1, 2}, 1, 8000)},
        {"another channel count", wav({1, 2}, 2, 10000)},
        {"not a WAV file", "hello, world, this is text"},
        {"8-bit samples", wav({0x3412}, 1, 10000, 8)},
    };
    for (const auto& c : cases) {
        put_file(path, c.bytes);
        log_truncate();
        EXPECT_EQ(output_dac(s, 2, 10000), IOD_DACFILE) << c.what;
        EXPECT_EQ(read_file(path), c.bytes) << c.what;
    }
    // init_iod is not run again here, so the refusal also shows that the variable is looked up at
    // the time of playing.
    unsetenv("TAMRO_DAC_FILE");
    EXPECT_EQ(output_dac(s, 2, 10000), IOD_DACFILE) << "no file named";
    EXPECT_NE(read_file(std::getenv("TAMRO_LOG")).find("iod file device: TAMRO_DAC_FILE names no file"),
              std::string::npos);
}

TEST(FileDevice, DeliversTheRecordedFileInOrderWithAShortLastBlock) {
    std::string dir = temp_dir("iod_adc");
    std::vector<int16_t> v = ramp(1300);
    put_file(dir + "/in.wav", wav(v, 1, 16000));
    env_var in("TAMRO_ADC_FILE", dir + "/in.wav");
    use(1);
    std::vector<int16_t> got;
    int16_t b[512];
    // 512 + 512 + 276 = 1300, the length of the file. The end of the file is no error: the call
    // returns 0 with adnpts at 0.
    for (int n : {512, 512, 276, 0}) {
        ASSERT_EQ(input_adc(b, 512, 16000), 0);
        ASSERT_EQ(adnpts, n);
        got.insert(got.end(), b, b + adnpts);
    }
    EXPECT_EQ(got, v);
    // init_iod starts again from the file's beginning; a stereo request
    // of a mono file repeats its channel.
    ASSERT_EQ(init_iod(), 0);
    // 100 stereo frames fill 200 values of b, while adnpts still counts 100.
    ASSERT_EQ(input_adc(b, 100, 16000, 2), 0);
    EXPECT_EQ(adnpts, 100);
    std::vector<int16_t> twice;
    for (int i = 0; i < 100; ++i) twice.insert(twice.end(), {v[i], v[i]});
    EXPECT_EQ(std::vector<int16_t>(b, b + 200), twice);
    // A pending event ends the input at once and stays pending.
    keyval = 'x';
    ASSERT_EQ(input_adc(b, 100, 16000), 0);
    EXPECT_EQ(adnpts, 0);
    EXPECT_EQ(lastevent(), 'x');
}

// A stereo file gives a mono request its left channel and a stereo one
// both; frames are never split.
TEST(FileDevice, StereoFileFeedsRequestsOfAnyChannelCount) {
    std::string dir = temp_dir("iod_adc2");
    std::vector<int16_t> v = ramp(700, 2);
    put_file(dir + "/in.wav", wav(v, 2, 16000));
    env_var in("TAMRO_ADC_FILE", dir + "/in.wav");
    use(1);
    // Room for the full 1000 stereo frames asked for, though the file has only 700.
    std::vector<int16_t> b(2 * 1000);
    ASSERT_EQ(input_adc(b.data(), 1000, 16000, 2), 0);
    EXPECT_EQ(adnpts, 700);
    EXPECT_EQ(std::vector<int16_t>(b.begin(), b.begin() + 1400), v);
    // Goes back to the start of the file, which the stereo read has used up.
    ASSERT_EQ(init_iod(), 0);
    ASSERT_EQ(input_adc(b.data(), 1000, 16000), 0);
    ASSERT_EQ(adnpts, 700);
    // Left samples sit at the even positions of the interleaved data, so frame i is v[2 * i].
    for (int i = 0; i < 700; ++i) ASSERT_EQ(b[i], v[2 * i]) << i;
}

TEST(FileDevice, DamagedInputFilesAreRefusedOrReadAsFarAsTheyGo) {
    std::string dir = temp_dir("iod_adc_bad");
    std::string path = dir + "/in.wav";
    env_var in("TAMRO_ADC_FILE", path);
    std::string good = wav({11, 22, 33}, 1, 10000);
    std::string huge_fmt = good;
    // Offset 16 holds the size of the fmt chunk, after the 12-byte RIFF head and the 4-byte chunk
    // name.
    huge_fmt.replace(16, 4, le32(0x7FFFFFF0));
    // The first 36 bytes end just before the data chunk.
    std::string no_data = good.substr(0, 36);
    std::string cut = good.substr(0, good.size() - 3);  // the data chunk claims 6 bytes, 3 are there
    // A damaged header is refused, but a data chunk shorter than it claims is read as far as whole
    // samples go: of the 3 bytes left in the cut file, two make the sample 11 and the odd one is
    // dropped.
    struct { const char* what; std::string bytes; int code; std::vector<int16_t> got; } cases[] = {
        {"not RIFF", "RIFX" + good.substr(4), IOD_ADCFILE, {}},
        {"fmt chunk beyond the file", huge_fmt, IOD_ADCFILE, {}},
        {"no data chunk", no_data, IOD_ADCFILE, {}},
        {"8-bit PCM", wav({0x1234}, 1, 10000, 8), IOD_ADCFILE, {}},
        {"float samples", wav({0, 0}, 1, 10000, 16, 3), IOD_ADCFILE, {}},
        {"empty file", "", IOD_ADCFILE, {}},
        {"cut short", cut, 0, {11}},
    };
    for (const auto& c : cases) {
        put_file(path, c.bytes);
        use(1);
        int16_t b[8] = {};
        EXPECT_EQ(input_adc(b, 8, 10000), c.code) << c.what;
        // For the refused files this also checks that adnpts is 0, since the expected vector is
        // empty.
        EXPECT_EQ(std::vector<int16_t>(b, b + adnpts), c.got) << c.what;
    }
    unsetenv("TAMRO_ADC_FILE");
    use(1);
    int16_t b[8];
    EXPECT_EQ(input_adc(b, 8, 10000), IOD_ADCFILE) << "no file named";
}

// The device's files are opened without waiting, and only regular files are
// taken: a FIFO with no writer once hung INPUT for good (only SIGKILL ended
// it).  An alarm ends the test process should an open block again.
TEST(FileDevice, NeverWaitsForAndRefusesWhatIsNotARegularFile) {
    std::string dir = temp_dir("iod_fifo");
    const std::string fifo = dir + "/fifo.wav", sub = dir + "/sub.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    // The directory has two reasons because the system itself refuses to open one for writing,
    // while opening it for reading succeeds and the device's own check for a regular file has to
    // turn it down.
    struct { const char* what; std::string path; const char* adc_why; const char* dac_why; } cases[] = {
        {"a FIFO", fifo, "it is not a regular file", "it is not a regular file"},
        {"a directory", sub, "it is not a regular file", "Is a directory"},
        {"a character device", "/dev/null", "it is not a regular file", "it is not a regular file"},
    };
    int16_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const auto& c : cases) {
        env_var in("TAMRO_ADC_FILE", c.path), out("TAMRO_DAC_FILE", c.path);
        use(1);
        log_truncate();
        // One alarm covers both transfers, and alarm(0) cancels it so that it cannot go off in a
        // later case or test.
        alarm(20);
        EXPECT_EQ(input_adc(b, 8, 10000), IOD_ADCFILE) << c.what;
        EXPECT_EQ(adnpts, 0) << c.what;
        EXPECT_EQ(output_dac(b, 8, 10000), IOD_DACFILE) << c.what;
        alarm(0);
        const std::string log = read_file(std::getenv("TAMRO_LOG"));
        EXPECT_NE(log.find("cannot read " + c.path + ": " + c.adc_why), std::string::npos) << c.what << "\n" << log;
        EXPECT_NE(log.find("cannot write " + c.path + ": " + c.dac_why), std::string::npos) << c.what << "\n" << log;
    }
}

// ---------------------------------------------------------------------------
// The computer's sound through SDL

struct sdl_disk {
    // Points SDL's disk driver at files in a fresh directory; it has to exist before use(2), so
    // that SDL finds the variables when it opens the device. dir must stay the first member,
    // because members are initialized in the order of declaration and the paths are built from it.
    // The delay is in milliseconds and replaces the driver's own wait of one buffer's length.
    std::string dir;
    env_var drv, out, in, delay;
    explicit sdl_disk(const std::string& tag)
        : dir(temp_dir(tag)), drv("SDL_AUDIODRIVER", "disk"), out("SDL_DISKAUDIOFILE", dir + "/out.raw"),
          in("SDL_DISKAUDIOFILEIN", dir + "/in.raw"), delay("SDL_DISKAUDIODELAY", "2") {}
};

TEST(SoundDevice, DiskDriverPlaysEverySampleOnceInOrder) {
    for (int nc : {1, 2}) {
        sdl_disk d("iod_sdl_play");
        use(2);
        EXPECT_EQ(adbits, 16);
        EXPECT_EQ(adzero, 0);
        std::vector<int16_t> v = ramp(6000, nc);
        ASSERT_EQ(output_dac(v.data(), 6000, 16000, nc), 0) << nc;
        stop_iod();  // the driver closes its file
        std::vector<int16_t> w = raw16(read_file(d.dir + "/out.raw"));
        // A remainder here would mean that a stereo frame was split.
        EXPECT_EQ(w.size() % nc, 0u);
        EXPECT_EQ(trimmed(w), v) << nc << " channel(s)";
    }
}

TEST(SoundDevice, EscStopsPlaybackEarlyOtherKeysStayPending) {
    std::vector<int16_t> v = ramp(160000);  // ten seconds
    struct { int key, left; } stops[] = {{K_ESC, K_NONE}, {K_CTRL_C, K_CTRL_C}};  // Esc is taken, a quit stays
    for (auto c : stops) {
        sdl_disk d("iod_sdl_esc");
        use(2);
        // Set before the call, so the key is already waiting when playback starts.
        keyval = c.key;
        ASSERT_EQ(output_dac(v.data(), 160000, 16000), 0);
        EXPECT_EQ(lastevent(), c.left) << c.key;
        stop_iod();
        // Half is a loose bound, 80000 samples or five seconds, so the test does not depend on how
        // much was buffered before the key was seen.
        EXPECT_LT(trimmed(raw16(read_file(d.dir + "/out.raw"))).size(), v.size() / 2) << c.key;
    }

    sdl_disk d("iod_sdl_key");
    use(2);
    keyval = 'x';
    std::vector<int16_t> s = ramp(800);
    ASSERT_EQ(output_dac(s.data(), 800, 16000), 0);
    EXPECT_EQ(lastevent(), 'x');
}

TEST(SoundDevice, DiskDriverCapturesTheInputFile) {
    sdl_disk d("iod_sdl_rec");
    std::vector<int16_t> v = ramp(3000, 2);
    // The disk driver reads bare samples without a header.
    std::string bytes;
    for (int16_t s : v) bytes += le16(s);
    put_file(d.dir + "/in.raw", bytes);
    use(2);
    // 2500 stereo frames fill elements 0 to 4999, so the 99 in element 5000 is the first that must
    // survive.
    std::vector<int16_t> b(2 * 4000, 99);
    ASSERT_EQ(input_adc(b.data(), 2500, 16000, 2), 0);
    EXPECT_EQ(adnpts, 2500);
    EXPECT_EQ(std::vector<int16_t>(b.begin(), b.begin() + 5000),
              std::vector<int16_t>(v.begin(), v.begin() + 5000));
    EXPECT_EQ(b[5000], 99) << "nothing beyond the count asked";
    // A pending key ends the capture and stays pending.
    keyval = 'k';
    ASSERT_EQ(input_adc(b.data(), 2500, 16000, 2), 0);
    EXPECT_LT(adnpts, 2500);
    EXPECT_EQ(lastevent(), 'k');
}

// The live displays read block after block from one running input (the
// disk driver reads its file from the start at every open).
TEST(SoundDevice, KeptInputIsContinuousUntilEnded) {
    sdl_disk d("iod_sdl_stream");
    std::vector<int16_t> v = ramp(4096);
    std::string bytes;
    for (int16_t s : v) bytes += le16(s);
    put_file(d.dir + "/in.raw", bytes);
    use(2);
    std::vector<int16_t> got, b(512);
    for (int i = 0; i < 4; ++i) {
        // The last argument asks to keep the input open for a further block. Had it been reopened
        // between blocks, the start of v would repeat in got.
        ASSERT_EQ(input_adc(b.data(), 512, 16000, 1, 1), 0);
        ASSERT_EQ(adnpts, 512);
        got.insert(got.end(), b.begin(), b.end());
    }
    EXPECT_EQ(got, std::vector<int16_t>(v.begin(), v.begin() + 2048));
    input_end();
    ASSERT_EQ(input_adc(b.data(), 512, 16000), 0);
    EXPECT_EQ(b, std::vector<int16_t>(v.begin(), v.begin() + 512)) << "a new input after input_end";
    ASSERT_EQ(input_adc(b.data(), 512, 16000), 0);
    EXPECT_EQ(b, std::vector<int16_t>(v.begin(), v.begin() + 512)) << "a call without more does not keep it";
}

TEST(SoundDevice, DummyDriverPlaysIntoNothing) {
    env_var drv("SDL_AUDIODRIVER", "dummy");
    use(2);
    std::vector<int16_t> v = ramp(1600);
    EXPECT_EQ(output_dac(v.data(), 1600, 16000), 0);
}

TEST(SoundDevice, MissingCaptureFileIsAnInputError) {
    sdl_disk d("iod_sdl_nofile");
    // in.raw is never written, yet use() expects init_iod to succeed: the failure shows only once
    // capture is opened.
    use(2);
    int16_t b[16];
    log_truncate();
    EXPECT_EQ(input_adc(b, 16, 16000), IOD_NOINPUT);
    EXPECT_EQ(adnpts, 0);
    EXPECT_NE(read_file(std::getenv("TAMRO_LOG")).find("iod SDL audio input: "), std::string::npos);
}

// The default driver on a machine without a sound card: play, record and
// both live displays report the device error and return to the command
// loop (the displays with the normal screen rebuilt), with SDL's reason in
// the log.
TEST(SoundDevice, NoSoundCardGivesTheDeviceErrorNotAHang) {
    unsetenv("SDL_AUDIODRIVER");
    fresh_start();
    // A trial run finds out whether a device exists, and its code is the one the commands must
    // report below. reset_iod comes before the skip so that no opened device is left behind.
    int code = init_iod();
    reset_iod();
    if (code == 0) GTEST_SKIP() << "this machine has a sound device";
    const std::string want = "Error in 'init_iod', error code = " + std::to_string(code) + " ";
    // Plain function pointers; playquery needs an argument, so a lambda without captures wraps it.
    struct { const char* what; void (*run)(); } cmds[] = {
        {"play", [] { playquery(0); }}, {"record", record}, {"levels", levels}, {"areavt", areavt}};
    for (const auto& c : cmds) {
        fresh_start();
        script_on_end(esc_at_end);
        fill(1, ramp(500), 1);
        log_truncate();
        new_msgs();
        // record gets one more answer, a y, before Enter. The script must be used up afterwards,
        // which shows that the command neither stopped short of its keys nor waited for others.
        ASSERT_EQ(script_text(std::string(c.what) == "record" ? "y\nEnter\n" : "Enter\n"), 0);
        c.run();
        EXPECT_TRUE(has_msg(new_msgs(), want)) << c.what;
        EXPECT_FALSE(script_pending()) << c.what;
        EXPECT_EQ(iod_num, -1) << c.what;
        EXPECT_NE(read_file(std::getenv("TAMRO_LOG")).find("iod SDL audio"), std::string::npos) << c.what;
    }
}

}  // namespace
