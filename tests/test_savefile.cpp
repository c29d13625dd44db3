// Saving: the sample writer, the output files that never destroy an older
// file, the default output name, the overwrite question and the refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/file.h"
#include "files/loadfile.h"
#include "files/readsound.h"
#include "files/savefile.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "sound_files.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

// The messages of a test are read back from the log.
[[maybe_unused]] const bool logging = log_capture("savefile");

// Entry aw holds n frames of nc channels, value of element i = f(i).
void put(long n, int nc, int (*f)(long), int rate = 8000) {
    sigrec& s = sig[aw];
    s.nsamp = 0;
    s.nchan = static_cast<int8_t>(nc);
    ASSERT_EQ(sigsize(aw, n, nc), 1);
    s.nsamp = static_cast<int32_t>(n);
    for (long i = 0; i < n * nc; i++) s.data[i] = static_cast<int16_t>(f(i));
    for (int j = 0; j < nc; j++) s.data[n * nc + j] = 0;
    s.adrate = s.darate = rate;
    s.bits = 16;
    s.zero = 0;
    s.dtype = DT_S16;
}

std::vector<std::string> listing(const std::string& d) {
    std::vector<std::string> v;
    for (auto& e : fs::directory_iterator(d)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

struct SaveTest : ::testing::Test {
    keep_cwd cwd;
    std::string dir;
    void SetUp() override {
        fresh_start();
        siginfmsg = 1;
        aw = 1;
        script_on_end([] { return int(K_ESC); });
        dir = temp_dir("save");
        fs::current_path(dir);
        new_msgs();
    }
    void TearDown() override { script_on_end(nullptr); }
};

// Lowers the file-size limit so that writes beyond `bytes` fail, as on a
// full disk; restored when it goes out of scope.
struct SizeLimit {
    rlimit old{};
    explicit SizeLimit(rlim_t bytes) {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit r = old;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~SizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

}  // namespace

TEST_F(SaveTest, WriteDataFormatsAndLeavesTheFileOpen) {
    // 700 stereo frames: 1400 values, written in blocks of 512.
    put(700, 2, [](long i) { return static_cast<int>(i * 37 - 20000); });
    struct row {
        int format, swap;
    } rows[] = {{3, 0}, {3, 1}, {0, 0}};
    for (const row& r : rows) {
        int fd = wbopen("out.raw");
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write_data(sig[aw], fd, r.format, r.swap, 4, 0, 700, 2), 1);
        // Still open: a trailer can follow the samples.
        ASSERT_EQ(wbwrite(fd, "END", 3), 1);
        ASSERT_EQ(wbclose(fd), 1);
        std::string b = read_file("out.raw");
        size_t w = r.format == 3 ? 2 : 1;
        ASSERT_EQ(b.size(), 4 + 1400 * w + 3) << r.format << r.swap;
        EXPECT_EQ(b.substr(0, 4), std::string(4, '\0'));
        EXPECT_EQ(b.substr(b.size() - 3), "END");
        for (long i = 0; i < 1400; i++) {
            int v = static_cast<int16_t>(i * 37 - 20000);
            auto at = [&](size_t k) { return static_cast<unsigned char>(b[4 + k]); };
            if (r.format == 0) {
                ASSERT_EQ(at(i), v & 0xff) << i;
            } else {
                int lo = at(2 * i + (r.swap ? 1 : 0)), hi = at(2 * i + (r.swap ? 0 : 1));
                ASSERT_EQ(static_cast<int16_t>(lo | hi << 8), v) << i << " swap " << r.swap;
            }
        }
    }
}

TEST_F(SaveTest, WriteDataSegmentAndRefusals) {
    put(10, 1, [](long i) { return static_cast<int>(i); });
    int fd = wbopen("seg.raw");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write_data(sig[aw], fd, 3, 0, 0, 3, 6, 1), 1);
    EXPECT_EQ(wbclose(fd), 1);
    EXPECT_EQ(read_file("seg.raw"), std::string("\3\0\4\0\5\0", 6));
    // Beyond the buffer, or an unknown format: nothing written, and the
    // file is not put in place.
    for (int bad : {0, 1}) {
        fd = wbopen("bad.raw");
        ASSERT_GE(fd, 0);
        EXPECT_EQ(bad ? write_data(sig[aw], fd, 2, 0, 0, 0, 5, 1) : write_data(sig[aw], fd, 3, 0, 0, 5, 50, 1), 0);
        EXPECT_EQ(wbclose(fd), 0);
        EXPECT_FALSE(fs::exists("bad.raw"));
    }
    EXPECT_TRUE(has_msg(new_msgs(), " Error writing file 'bad.raw'. "));
}

TEST_F(SaveTest, OutputReplacesTheOldFileOnlyWhenComplete) {
    {
        std::ofstream("keep.wav") << "old contents";
    }
    fs::permissions("keep.wav", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    put(2000, 1, [](long i) { return static_cast<int>(i); });
    {
        SizeLimit limit(1000);
        int fd = wbopen("keep.wav");
        ASSERT_GE(fd, 0);
        write_data(sig[aw], fd, 3, 0, 0, 0, 2000, 1);  // the failure may show only at the close
        EXPECT_EQ(wbclose(fd), 0);
    }
    EXPECT_EQ(read_file("keep.wav"), "old contents");
    EXPECT_EQ(listing(dir), std::vector<std::string>{"keep.wav"});  // no temporary left
    EXPECT_TRUE(has_msg(new_msgs(), " Error writing file 'keep.wav'. "));

    // A complete write replaces it and keeps its permissions.
    int fd = wbopen("keep.wav");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write_data(sig[aw], fd, 3, 0, 0, 0, 2000, 1), 1);
    EXPECT_EQ(wbclose(fd), 1);
    EXPECT_EQ(read_file("keep.wav").size(), 4000u);
    EXPECT_EQ(fs::status("keep.wav").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(listing(dir), std::vector<std::string>{"keep.wav"});

    // Text output the same way.
    {
        SizeLimit limit(100);
        std::FILE* f = wtopen("keep.wav");
        ASSERT_NE(f, nullptr);
        for (int i = 0; i < 1000; i++) std::fprintf(f, "%7d \n", i);
        EXPECT_EQ(wtclose(f), 0);
    }
    EXPECT_EQ(read_file("keep.wav").size(), 4000u);
    EXPECT_EQ(listing(dir), std::vector<std::string>{"keep.wav"});
}

TEST_F(SaveTest, ALinkKeepsPointingAtTheNewFile) {
    fs::create_directory("real");
    {
        std::ofstream("real/take.raw") << "old";
    }
    fs::create_symlink("real/take.raw", "link.raw");
    int fd = wbopen("link.raw");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(wbwrite(fd, "new contents", 12), 1);
    EXPECT_EQ(wbclose(fd), 1);
    EXPECT_TRUE(fs::is_symlink("link.raw"));
    EXPECT_EQ(read_file("real/take.raw"), "new contents");
    EXPECT_EQ(listing(dir + "/real"), std::vector<std::string>{"take.raw"});
}

TEST_F(SaveTest, DevicesAreWrittenInPlace) {
    int fd = wbopen("/dev/null");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(wbwrite(fd, "abc", 3), 1);
    EXPECT_EQ(wbclose(fd), 1);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // A full device reports the failure at the close.
    fd = wbopen("/dev/full");
    ASSERT_GE(fd, 0);
    wbwrite(fd, "abc", 3);
    EXPECT_EQ(wbclose(fd), 0);
    EXPECT_TRUE(has_msg(new_msgs(), " Error writing file '/dev/full'. "));
}

TEST_F(SaveTest, OpenMessages) {
    file_type = FT_WAV;
    int fd = wbopen("speech.wav");
    ASSERT_GE(fd, 0);
    wbclose(fd);
    EXPECT_TRUE(has_msg(new_msgs(), " writing (WAV) output to file 'speech.wav' "));
    EXPECT_LT(wbopen("no/such/dir/x.wav"), 0);
    EXPECT_EQ(wtopen("no/such/dir/x.lst"), nullptr);
    auto m = new_msgs();
    EXPECT_TRUE(has_msg(m, " can't open file 'no/such/dir/x.wav' "));
    EXPECT_TRUE(has_msg(m, " can't open file 'no/such/dir/x.lst' "));
}

TEST_F(SaveTest, ExtensionRules) {
    struct row {
        const char *in, *removed, *added;
    } rows[] = {
        {"speech.ils", "speech", "speech.ils"},  // defext leaves a name with a dot
        {"a.b.ils", "a.b", "a.b.ils"},
        {"speech", "speech", "speech.wav"},
        {"../data/take", "../data/take", "../data/take.wav"},  // a dot in a directory is not an extension
        {"d.x/y.ils", "d.x/y", "d.x/y.ils"},
    };
    file_type = FT_WAV;
    for (const row& r : rows) {
        char a[80], b[80];
        std::snprintf(a, sizeof a, "%s", r.in);
        std::snprintf(b, sizeof b, "%s", r.in);
        remext(a);
        defext(b);
        EXPECT_STREQ(a, r.removed) << r.in;
        EXPECT_STREQ(b, r.added) << r.in;
    }
    char n[80] = "noext";
    file_type = FT_NOH;
    defext(n);
    EXPECT_STREQ(n, "noext.");
}

TEST_F(SaveTest, DefaultNameOffered) {
    struct row {
        const char* name;
        int ftype;
        const char* saved;  // nullptr: the name offered is empty
    } rows[] = {
        {"speech.ils", FT_ILS, "speech.wav"},
        {"voice.wav", FT_WAV, "voice.wav"},
        {"a.b.ils", FT_ILS, "a.b"},
        {"take,2", FT_WAV, "take,2.wav"},
        {"[clip]", FT_WAV, nullptr},
        {" lead", FT_WAV, nullptr},
    };
    put(3, 1, [](long i) { return static_cast<int>(i); });
    for (const row& r : rows) {
        setname(sig[aw], r.name);
        sig[aw].ftype = static_cast<uint8_t>(r.ftype);
        file_type = FT_WAV;
        script_text("Enter\n");  // take the name as offered
        savefile(0, 3);
        if (r.saved) {
            EXPECT_TRUE(fs::exists(r.saved)) << r.name;
            EXPECT_TRUE(has_msg(new_msgs(), std::string(" Saved file '") + r.saved + "'.")) << r.name;
            fs::remove(r.saved);
        } else {
            EXPECT_TRUE(listing(dir).empty()) << r.name;  // an empty name cancels silently
        }
        EXPECT_STREQ(sig[aw].name, r.name);  // saving never renames the window
    }
}

TEST_F(SaveTest, OverwriteAsksFirst) {
    put(3, 1, [](long i) { return static_cast<int>(i + 1); });
    setname(sig[aw], "out.wav");
    sig[aw].ftype = FT_WAV;
    file_type = FT_WAV;
    {
        std::ofstream("out.wav") << "precious";
    }
    script_text("Enter\nn\n");
    savefile(0, 3);
    EXPECT_EQ(read_file("out.wav"), "precious");
    auto m = new_msgs();
    EXPECT_TRUE(has_msg(m, " Overwrite existing file 'out.wav' (y/N) ? "));
    EXPECT_FALSE(has_msg(m, " Saved file 'out.wav'."));
    script_text("Enter\ny\n");
    savefile(0, 3);
    EXPECT_EQ(read_file("out.wav").size(), 44u + 6u);
    EXPECT_TRUE(has_msg(new_msgs(), " Saved file 'out.wav'."));
}

TEST_F(SaveTest, EmptySegmentAndTypesWithoutWriter) {
    put(3, 1, [](long i) { return static_cast<int>(i); });
    setname(sig[aw], "x.wav");
    file_type = FT_WAV;
    savefile(2, 2);
    EXPECT_TRUE(has_msg(new_msgs(), "No signal."));
    // Refused before any name is asked or file touched.
    struct row {
        int type;
        const char* msg;
    } rows[] = {
        {FT_TRN, " Can't write (TRN) files: choose a file type with save_As. "},
        {FT_TOK, " Can't write (TOK) files: choose a file type with save_As. "},
        {-1, " No file type to save in: choose one with save_As. "},
    };
    for (const row& r : rows) {
        file_type = r.type;
        script_text("Enter\ny\n");
        savefile(0, 3);
        EXPECT_TRUE(has_msg(new_msgs(), r.msg)) << r.type;
        EXPECT_TRUE(listing(dir).empty()) << r.type;
        EXPECT_TRUE(script_pending()) << "no question was asked";
    }
}

TEST_F(SaveTest, AFailedWriteIsReportedAndKeepsTheOldFile) {
    put(5000, 1, [](long i) { return static_cast<int>(i); });
    setname(sig[aw], "big.wav");
    sig[aw].ftype = FT_WAV;
    file_type = FT_WAV;
    {
        std::ofstream("big.wav") << "older take";
    }
    {
        SizeLimit limit(2000);
        script_text("Enter\ny\n");
        savefile(0, 5000);
    }
    auto m = new_msgs();
    EXPECT_TRUE(has_msg(m, " Error writing file 'big.wav'. "));
    EXPECT_FALSE(has_msg(m, " Saved file 'big.wav'."));
    EXPECT_EQ(read_file("big.wav"), "older take");
    EXPECT_EQ(listing(dir), std::vector<std::string>{"big.wav"});
}

TEST_F(SaveTest, SaveSegmentOrdersTheMarks) {
    put(100, 1, [](long i) { return static_cast<int>(i * 3); });
    setname(sig[aw], "seg.wav");
    sig[aw].ftype = FT_WAV;
    file_type = FT_WAV;
    sig[aw].mark[0] = 10;  // A
    sig[aw].mark[1] = 60;  // B, after A
    // From mark B to mark A, then the name as offered.
    script_text("b\na\nEnter\n");
    savefileseg();
    std::string b = read_file("seg.wav");
    ASSERT_EQ(b.size(), 44u + 100u);
    EXPECT_EQ(static_cast<unsigned char>(b[44]) | static_cast<unsigned char>(b[45]) << 8, 30);
}

TEST_F(SaveTest, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProgram) {
    // ulimit -f 64 and a 300 KB signal: the write is refused with EFBIG,
    // reported, the temporary removed and the old file kept; the program
    // (here the child of the death test) lives on.
    put(150000, 1, [](long i) { return static_cast<int>(i % 30000); });
    setname(sig[aw], "out.wav");
    sig[aw].ftype = FT_WAV;
    file_type = FT_WAV;
    {
        std::ofstream("out.wav") << "older take";
    }
    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_DFL);  // as the program starts
            rlimit r{};
            getrlimit(RLIMIT_FSIZE, &r);
            r.rlim_cur = 64 * 1024;
            setrlimit(RLIMIT_FSIZE, &r);
            script_text("Enter\ny\n");
            savefile(0, 150000);
            bool ok = has_msg(new_msgs(), " Error writing file 'out.wav'. ") && read_file("out.wav") == "older take" &&
                      listing(dir) == std::vector<std::string>{"out.wav"};
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SaveTest, NewFilesGetTheUsualModeAndOldOnesKeepTheirs) {
    put(10, 1, [](long i) { return static_cast<int>(i); });
    mode_t old = umask(022);
    for (mode_t mask : {022, 077, 002}) {
        umask(mask);
        fs::remove("n.raw");
        fs::remove("n.lst");
        int fd = wbopen("n.raw");
        ASSERT_GE(fd, 0);
        ASSERT_EQ(wbclose(fd), 1);
        std::FILE* f = wtopen("n.lst");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(wtclose(f), 1);
        struct stat st;
        ASSERT_EQ(stat("n.raw", &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
        ASSERT_EQ(stat("n.lst", &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
    // Replacing a file keeps its mode, whatever the umask.
    chmod("n.raw", 0640);
    umask(0);
    int fd = wbopen("n.raw");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(wbclose(fd), 1);
    struct stat st;
    ASSERT_EQ(stat("n.raw", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    umask(old);
}

TEST_F(SaveTest, AFifoIsRefusedWithoutWaitingForAReader) {
    ASSERT_EQ(mkfifo("pipe.wav", 0644), 0);
    alarm(30);  // a regression would block in open(): end the test instead
    EXPECT_LT(wbopen("pipe.wav"), 0);
    EXPECT_EQ(wtopen("pipe.wav"), nullptr);
    alarm(0);
    EXPECT_TRUE(has_msg(new_msgs(), " Can't write 'pipe.wav': it is not a regular file. "));
    EXPECT_TRUE(fs::is_fifo("pipe.wav"));
}

TEST_F(SaveTest, AnUnwritableDirectorySaysWhyAndKeepsTheOldFile) {
    put(100, 1, [](long i) { return static_cast<int>(i); });
    fs::create_directory("ro");
    {
        std::ofstream("ro/take.wav") << "older take";
    }
    chmod("ro/take.wav", 0666);  // the file may be written, its directory not
    chmod("ro", 0555);
    setname(sig[aw], "take.wav");
    sig[aw].ftype = FT_WAV;
    file_type = FT_WAV;
    // In a child, which acts as another user (root may write anywhere)
    // while it saves.
    EXPECT_EXIT(
        {
            if (chdir("ro") != 0) std::_Exit(2);
            bool root = geteuid() == 0;
            if (root && (setegid(65534) != 0 || seteuid(65534) != 0)) std::_Exit(3);
            script_text("Enter\ny\n");
            savefile(0, 100);
            if (root && seteuid(0) != 0) std::_Exit(4);
            bool ok = has_msg(new_msgs(), " Directory not writable: can't replace 'take.wav' safely. Save elsewhere. ") &&
                      read_file("take.wav") == "older take" && listing(".") == std::vector<std::string>{"take.wav"};
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    chmod("ro", 0755);
}

// Every writer writes the record it is given, not the active window's: a
// record of its own (not in the signal table), written while the window
// holds another signal, reads back as itself, and the window's signal is
// untouched.
TEST_F(SaveTest, WritersWriteTheRecordTheyAreGiven) {
    std::vector<int16_t> other = ramp(800);
    put_signal(aw, other, 1, 8000);
    sigrec own;
    ASSERT_TRUE(sig_alloc(own, 600, 2, MAXFRAMES));
    own.nsamp = 600;
    own.nchan = 2;
    own.adrate = own.darate = 16000;
    std::vector<int16_t> want;
    for (int i = 0; i < 1200; i++) want.push_back(static_cast<int16_t>((i * 37) % 9000 - 4500));
    std::copy(want.begin(), want.end(), own.data.get());
    own.data[1200] = own.data[1201] = 0;
    scan_record(own);
    struct wc {
        const char* name;
        int type;
    } cases[] = {{"o.wav", FT_WAV}, {"o.ils", FT_ILS}, {"o.snd", FT_SND}, {"o.adf", FT_ADF}, {"o.flac", FT_FLAC}};
    for (const wc& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ft_write(c.type, own, 3, c.name, 0, 600), 1);
        sound s;
        std::string why;
        ASSERT_TRUE(read_sound(c.name, s, why)) << why;
        EXPECT_EQ(s.channels, 2);
        EXPECT_EQ(s.rate, 16000);
        EXPECT_TRUE(s.samples == want);
    }
    EXPECT_TRUE(samples(aw) == other);
    EXPECT_EQ(sig[aw].adrate, 8000);
}
