// read_sound, the screen-free entry of batch programs: it gives what the
// editor's Load gives (samples, channels, rate, marks, container), says why
// when there is nothing, and leaves the editor's tables, message line and
// hooks as they were.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "files/formats.h"
#include "files/loadfile.h"
#include "files/readsound.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/report.h"
#include "sound_files.h"
#include "testutil.h"

namespace {

[[maybe_unused]] const bool logging = log_capture("readsound");

class ReadSound : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        fresh_start();
        script_on_end(+[] { return int(K_ENTER); });
        dir = temp_dir("readsound");
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

TEST_F(ReadSound, GivesWhatTheLoadGivesAndTouchesNothing) {
    // The active window holds a signal of its own, which must stay.
    std::vector<int16_t> mine = ramp(300, 2);
    put_signal(aw, mine, 2, 22050);
    std::vector<int16_t> v = ramp(1000, 2);
    put_file(path("a.wav"), wav(v, 2, 16000));
    std::vector<int16_t> big;
    for (int i = 0; i < 9 * 50; i++) big.push_back(static_cast<int16_t>(i));
    put_file(path("nine.wav"), wav(big, 9, 8000));
    std::vector<int16_t> ones = ramp(400);
    sig[aw].mark[0] = 10;
    // An ILS file keeps its marks: one written by the editor from a signal
    // with mark A at 123.
    put_signal(2, ones, 1, 12000);
    sig[2].mark[0] = 123;
    int keep = aw;
    aw = 2;
    ASSERT_EQ(savefile_ils(sig[aw], aw, path("m.ils").c_str(), 0, 400), 1);
    aw = keep;
    const int type_was = file_type;
    const report_fn hook_was = current_report();
    new_msgs();

    struct rc {
        const char* name;
        std::vector<int16_t> samples;
        int channels, rate;
        const char* container;
        const char* note;  // nullptr: none expected
    } cases[] = {
        {"a.wav", v, 2, 16000, "WAV", nullptr},
        {"nine.wav", {}, 8, 8000, "WAV", "Loaded channels 1-8 of 9."},
        {"m.ils", ones, 1, 12000, "ILS", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sound s;
        std::string why;
        ASSERT_TRUE(read_sound(path(c.name).c_str(), s, why)) << why;
        EXPECT_EQ(s.channels, c.channels);
        EXPECT_EQ(s.rate, c.rate);
        EXPECT_EQ(s.container, c.container);
        EXPECT_EQ(s.samples.size(), static_cast<size_t>(s.frames) * s.channels);
        if (!c.samples.empty()) {
            EXPECT_TRUE(s.samples == c.samples);
        }
        ASSERT_EQ(s.marks.size(), static_cast<size_t>(NMARK));
        EXPECT_EQ(s.marks[MK_END], s.frames);
        if (std::string(c.name) == "m.ils") {
            EXPECT_EQ(s.marks[0], 123);
        }
        if (std::string(c.name) == "nine.wav") {
            EXPECT_EQ(s.frames, 50);
            for (long i = 0; i < 50; i++)
                for (int j = 0; j < 8; j++) EXPECT_EQ(s.samples[i * 8 + j], 9 * i + j);
        }
        bool noted = false;
        for (const auto& n : s.notes) noted |= c.note && n == c.note;
        EXPECT_EQ(noted, c.note != nullptr);
    }
    // Nothing of the editor moved: the window's signal, marks, save type,
    // report hook; and nothing went to the message line.
    EXPECT_TRUE(samples(aw) == mine);
    EXPECT_EQ(sig[aw].mark[0], 10);
    EXPECT_EQ(sig[aw].adrate, 22050);
    EXPECT_EQ(file_type, type_was);
    EXPECT_EQ(current_report(), hook_was);
    EXPECT_TRUE(new_msgs().empty());
}

TEST_F(ReadSound, SaysWhyWhenThereIsNoSignal) {
    put_file(path("empty.wav"), wav({}, 1, 8000));
    put_file(path("bad.flac"), std::string("fLaC\0\0\0\x22", 8) + std::string(10, '\x01'));
    put_file(path("short.ils"), std::string(100, '\x01'));
    struct fc {
        std::string name;
        std::string why_starts;
    } cases[] = {
        {"missing.wav", "Can't open '"},
        {"empty.wav", "No signal."},
        {"bad.flac", "Can't read '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sound s;
        s.frames = 99;  // replaced
        std::string why;
        EXPECT_FALSE(read_sound(path(c.name).c_str(), s, why));
        EXPECT_EQ(why.rfind(c.why_starts, 0), 0u) << why;
        EXPECT_EQ(s.frames, 0);
        EXPECT_TRUE(s.samples.empty());
    }
    EXPECT_TRUE(new_msgs().empty());
}

// Many reads at once, as tamro-measure's workers make them: every format
// through its own reader on eight threads gives exactly what one read at a
// time gives (samples, rate, container, the notes of that file and no
// other's), and the editor's table and message line stay as they were.
TEST_F(ReadSound, ThreadsReadAsOneAtATime) {
    std::vector<int16_t> v;
    for (int i = 0; i < 2 * 30000; i++) v.push_back(static_cast<int16_t>((i * 7919) % 20001 - 10000));
    // The files are written from entry 2; the active window keeps a signal
    // of its own at a rate no file has.
    const int keep = aw;
    std::vector<int16_t> mine = ramp(500);
    put_signal(keep, mine, 1, 12345);
    put_signal(2, v, 2, 16000);
    aw = 2;
    struct wc {
        const char* name;
        int (*writer)(sigrec&, int, const char*, long, long);
    } writers[] = {{"s.wav", savefile_wav}, {"s.ils", savefile_ils}, {"s.mat", savefile_mat},
                   {"s.snd", savefile_snd}, {"s.adf", savefile_adf}, {"s.flac", savefile_flac},
                   {"s.lst", savefile_lst}};
    std::vector<std::string> names;
    for (const wc& w : writers) {
        ASSERT_EQ(w.writer(sig[aw], aw, path(w.name).c_str(), 0, 30000), 1) << w.name;
        names.push_back(w.name);
    }
    aw = keep;
    // Files whose reads leave notes: channels left out, a file that ends
    // early, floats beyond full scale; and one that gives nothing.
    std::vector<int16_t> nine;
    for (int i = 0; i < 9 * 5000; i++) nine.push_back(static_cast<int16_t>(i));
    put_file(path("nine.wav"), wav(nine, 9, 8000));
    put_file(path("short.wav"), wav(ramp(20000), 1, 11025).substr(0, 44 + 2 * 7000));
    std::string loud = wav({}, 1, 22050, 32, 3);
    std::string body;
    for (int i = 0; i < 4000; i++) {
        float f = i % 100 == 0 ? 1.5f : static_cast<float>(i % 200) / 400.0f;
        body.append(reinterpret_cast<const char*>(&f), 4);
    }
    loud = loud.substr(0, 40) + le32(static_cast<uint32_t>(body.size())) + body;
    loud.replace(4, 4, le32(static_cast<uint32_t>(loud.size() - 8)));
    put_file(path("loud.wav"), loud);
    put_file(path("broken.wav"), "RIFF....WAVEfmt ");
    for (const char* n : {"nine.wav", "short.wav", "loud.wav", "broken.wav"}) names.push_back(n);

    struct got {
        bool ok = false;
        sound s;
        std::string why;
    };
    auto read = [&](const std::string& name) {
        got g;
        g.ok = read_sound(path(name).c_str(), g.s, g.why);
        return g;
    };
    new_msgs();  // what the writers said
    std::vector<got> want;
    for (const std::string& n : names) want.push_back(read(n));
    for (size_t i = 0; i + 1 < names.size(); i++) ASSERT_TRUE(want[i].ok) << names[i] << ": " << want[i].why;
    EXPECT_FALSE(want.back().ok);
    EXPECT_TRUE(want[0].s.samples == v);
    EXPECT_EQ(sig[aw].adrate, 12345);
    EXPECT_FALSE(want[names.size() - 4].s.notes.empty());  // nine.wav
    EXPECT_FALSE(want[names.size() - 3].s.notes.empty());  // short.wav
    EXPECT_FALSE(want[names.size() - 2].s.notes.empty());  // loud.wav

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; round++)
                for (size_t k = 0; k < names.size(); k++) {
                    const size_t i = (k + static_cast<size_t>(t) * 3 + static_cast<size_t>(round)) % names.size();
                    got g = read(names[i]);
                    const got& w = want[i];
                    if (g.ok != w.ok || g.why != w.why || g.s.samples != w.s.samples || g.s.rate != w.s.rate ||
                        g.s.channels != w.s.channels || g.s.container != w.s.container || g.s.notes != w.s.notes ||
                        g.s.zero != w.s.zero || g.s.marks != w.s.marks)
                        wrong++;
                }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(samples(aw) == mine);
    EXPECT_EQ(sig[aw].adrate, 12345);
    EXPECT_TRUE(new_msgs().empty());
}

}  // namespace
