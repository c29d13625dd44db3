// TextGrid and Audacity label files: what is written reads back the same
// in every format and encoding; damaged files are refused whole with the
// line named; Praat reads what Tamro writes, and Tamro reads what Praat
// writes, identically.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/textgrid.h"
#include "interop.h"
#include "testutil.h"

namespace {

// Two interval tiers and a point tier, with labels that need care: quotes,
// non-ASCII text (two, three and four UTF-8 bytes), an empty label, a
// line break.
tierset sample_tiers() {
    tierset ts;
    tier w = tier_new("words", tier_kind::interval);
    // An interval tier stores its inner boundaries only, so there is one label more than there are
    // times: with a 2 s signal these four labels cover 0 to 0.25, 0.25 to 0.8125, 0.8125 to 1.5
    // and 1.5 to 2.
    w.times = {0.25, 0.8125, 1.5};
    w.labels = {"", "he said \"hi\"", "\xc9\x99 caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", "end"};
    tier ph = tier_new("phones", tier_kind::interval);
    // 0.30000000000000004 is the double just above 0.3. It needs 17 significant digits; written
    // with 16 it would read back as 0.3.
    ph.times = {0.1, 0.2, 0.30000000000000004};
    ph.labels = {"a", "b", "two\nlines", ""};
    tier b = tier_new("bells \"x\"", tier_kind::point);
    // A point tier has one label for each time. The first and last points sit on the two edges of
    // the 2 s signal the tests use, so both ends must count as inside.
    b.times = {0.0, 1.25, 2.0};
    b.labels = {"start", "", "\"\""};
    ts.tiers = {w, ph, b};
    return ts;
}

TEST(TextGrid, WrittenReadsBackInEveryFormatAndEncoding) {
    const tierset ts = sample_tiers();
    for (tg_format f : {tg_format::longtext, tg_format::shorttext})
        for (tg_encoding e : {tg_encoding::utf8, tg_encoding::utf16}) {
            std::string text = textgrid_text(ts, 2.0, f, e);
            // The last argument is the tolerance for times past the end of the signal. Zero means
            // the written times must fit 0 to 2 s as they stand.
            tg_result r = textgrid_parse(text, 2.0, 0.0);
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_TRUE(r.tiers == ts) << static_cast<int>(f) << static_cast<int>(e);
        }
    // No tiers at all.
    tg_result r = textgrid_parse(textgrid_text(tierset{}, 1.0), 1.0, 0.0);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.tiers.tiers.empty());
}

TEST(TextGrid, ReadsLittleEndianUtf16Utf8BomAndLatin1) {
    const tierset ts = sample_tiers();
    std::string be = textgrid_text(ts, 2.0, tg_format::longtext, tg_encoding::utf16);
    std::string le = be;
    // Swapping the two bytes of each 16-bit unit turns the big-endian text into little-endian; a
    // byte order mark FE FF becomes FF FE on the way. The order of the units stays, so the
    // surrogate pair of the four-byte character is still high half first.
    for (std::size_t i = 0; i + 1 < le.size(); i += 2) std::swap(le[i], le[i + 1]);
    tg_result r = textgrid_parse(le, 2.0, 0.0);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.tiers == ts);
    r = textgrid_parse("\xef\xbb\xbf" + textgrid_text(ts, 2.0), 2.0, 0.0);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.tiers == ts);
    // A Latin-1 label (0xE9, not UTF-8) reads as the same letter in UTF-8.
    std::string lat = "File type = \"ooTextFile\"\nObject class = \"TextGrid\"\n0\n1\n<exists>\n1\n"
                      "\"IntervalTier\"\n\"w\"\n0\n1\n1\n0\n1\n\"caf\xe9\"\n";
    r = textgrid_parse(lat, 1.0, 0.0);
    ASSERT_TRUE(r.ok) << r.error;
    // The only interval fills the whole signal from 0 to 1, so no empty interval is put in front
    // and the label is at index 0. The single byte E9 has become the pair C3 A9.
    EXPECT_EQ(r.tiers.tiers[0].labels[0], "caf\xc3\xa9");
}

// A grid written by hand in the long format with the liberties readers meet:
// a tier that starts late, a gap between intervals, comments, a last
// interval that ends a little past the signal (within the tolerance).
TEST(TextGrid, ReadsGapsLateStartsAndComments) {
    std::string text = R"(File type = "ooTextFile"
Object class = "TextGrid"
! a comment line
xmin = 0
xmax = 3.00001
tiers? <exists>
size = 1
item []:
    item [1]:
        class = "IntervalTier"
        name = "vowels"
        xmin = 0.5
        xmax = 3.00001
        intervals: size = 2
        intervals [1]:
            xmin = 0.5
            xmax = 1
            text = "a"
        intervals [2]:
            xmin = 2
            xmax = 3.00001
            text = "i"
)";
    // The last interval ends 0.00001 s past the 3 s signal, a tenth of the 0.0001 tolerance passed
    // here.
    tg_result r = textgrid_parse(text, 3.0, 0.0001);
    ASSERT_TRUE(r.ok) << r.error;
    const tier& t = r.tiers.tiers.at(0);
    EXPECT_EQ(t.name, "vowels");
    // Two intervals in the file become four in the tier: the late start gives an empty one from 0
    // to 0.5 and the gap an empty one from 1 to 2. The end of the last interval is not stored, so
    // 3.00001 appears nowhere.
    EXPECT_EQ(t.times, (std::vector<double>{0.5, 1.0, 2.0}));
    EXPECT_EQ(t.labels, (std::vector<std::string>{"", "a", "", "i"}));
}

TEST(TextGrid, DamagedFilesRefusedWholeNamingTheLine) {
    const std::string head = "File type = \"ooTextFile\"\nObject class = \"TextGrid\"\n0\n2\n";  // lines 1-4
    const std::string tier1 = "\"IntervalTier\"\n\"w\"\n0\n2\n";                          // 4 lines
    struct bad {
        const char* what;
        std::string text;
        const char* says;
    } cases[] = {
        {"not a TextGrid", "File type = \"ooTextFile\"\nObject class = \"Sound\"\n", "line 2: not a TextGrid"},
        {"missing tier count", head + "<exists>\n\"IntervalTier\"\n", "line 6: the number of tiers is missing"},
        {"tier count not whole", head + "<exists>\n1.5\n", "line 6: the number of tiers 1.5"},
        {"too many tiers", head + "<exists>\n17\n", "line 6: the number of tiers 17"},
        {"broken quoting", head + "<exists>\n1\n" + tier1 + "1\n0\n2\n\"open\n", "line 14: a text in quotes has no closing quote"},
        {"time outside the signal", head + "<exists>\n1\n" + tier1 + "2\n0\n1\n\"a\"\n1\n2.5\n\"b\"\n", "line 15: interval 2"},
        {"overlapping intervals", head + "<exists>\n1\n" + tier1 + "2\n0\n1.2\n\"a\"\n1\n2\n\"b\"\n", "line 15: interval 2"},
        {"unsorted intervals", head + "<exists>\n1\n" + tier1 + "2\n1\n2\n\"a\"\n0\n1\n\"b\"\n", "overlap or are out of order"},
        {"empty interval", head + "<exists>\n1\n" + tier1 + "1\n1\n1\n\"a\"\n", "not after its start"},
        {"unsorted points", head + "<exists>\n1\n\"TextTier\"\n\"p\"\n0\n2\n2\n1\n\"a\"\n0.5\n\"b\"\n", "line 14: point 2"},
        {"unknown tier class", head + "<exists>\n1\n\"Tier\"\n", "line 7: unknown tier class"},
        {"file ends inside a tier", head + "<exists>\n1\n" + tier1 + "3\n0\n1\n\"a\"\n", "the file ends where"},
        {"count beyond the file", head + "<exists>\n1\n" + tier1 + "99999999\n", "line 11: the number of intervals"},
        {"not a number", head + "<exists>\n1\n" + tier1 + "1\n0\n2x\n\"a\"\n", "line 13: \"2x\" is not a number"},
        {"broken UTF-16", std::string("\xfe\xff\xd8\x00\x00\x41", 6), "lone surrogate"},
    };
    for (const auto& c : cases) {
        tg_result r = textgrid_parse(c.text, 2.0, 0.0);
        EXPECT_FALSE(r.ok) << c.what;
        // Some cases fail only in the second interval, after a good first one; nothing of what was
        // already read may be handed back.
        EXPECT_TRUE(r.tiers.tiers.empty()) << c.what;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << c.what << ": " << r.error;
    }
    // A label larger than any a reader keeps.
    std::string big = head + "<exists>\n1\n" + tier1 + "1\n0\n2\n\"" + std::string(TIER_MAXLABEL + 1, 'x') + "\"\n";
    tg_result r = textgrid_parse(big, 2.0, 0.0);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("line 14: a text longer than"), std::string::npos) << r.error;
}

TEST(TextGrid, FileTooLargeOrNotRegularIsRefusedBeforeReading) {
    std::string dir = temp_dir("tg_big");
    std::string path = dir + "/huge.TextGrid";
    {
        // truncate() needs a file that exists, so this creates an empty one; the inner block
        // closes the stream before the size is changed.
        std::ofstream f(path);
    }
    // A sparse file of 2 GB: refused by its size, nothing read.
    ASSERT_EQ(::truncate(path.c_str(), 2LL << 30), 0);
    // 2LL << 30 is 2147483648, one more than a signed 32-bit integer can hold, so a size kept in
    // one would not be seen as too large.
    tg_result r = annot_load(path, 2.0, 0.0);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("too large"), std::string::npos) << r.error;
    // rfind with start 0 can match only at the very beginning, so this checks that the message
    // opens with the path.
    EXPECT_EQ(r.error.rfind(path, 0), 0u) << r.error;
    r = annot_load(dir, 2.0, 0.0);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("not a regular file"), std::string::npos) << r.error;
}

TEST(Labels, RoundTripAndDamage) {
    tier t = tier_new("x", tier_kind::interval);
    t.times = {0.5, 1.0, 1.25, 2.0};
    t.labels = {"", "a", "", "b c", ""};
    std::string text = labels_text(t, 3.0);
    // Empty intervals are not written: five intervals give two lines. The reader gets the other
    // three back from the space before, between and after the labelled ones.
    EXPECT_EQ(text, "0.5\t1\ta\n1.25\t2\tb c\n");
    // A label file carries no tier name, so the caller supplies it; it must be "x" again for the
    // comparison with t to hold.
    tg_result r = labels_parse(text, "x", 3.0, 0.0);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.tiers.tiers.at(0) == t);
    // Points: start = end on every line.
    tier p = tier_new("x", tier_kind::point);
    p.times = {0.0, 1.5};
    p.labels = {"go", "stop"};
    // Nothing in the text states the kind of tier. The parser infers points from equal start and
    // end times, and the comparison with p checks that too.
    r = labels_parse(labels_text(p, 3.0), "x", 3.0, 0.0);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.tiers.tiers.at(0) == p);
    // A tab in a label cannot be written: it becomes a blank, and the
    // writer says so.
    tier tab = t;
    tab.labels[1] = "a\tb";
    bool changed = false;
    EXPECT_EQ(labels_text(tab, 3.0, &changed), "0.5\t1\ta b\n1.25\t2\tb c\n");
    EXPECT_TRUE(changed);
    // Audacity's frequency lines and CR LF ends are read past.
    r = labels_parse("0.5\t1\ta\r\n\\\t100\t2000\r\n", "x", 3.0, 0.0);
    ASSERT_TRUE(r.ok) << r.error;
    // The label is "a" without the carriage return, and the line that starts with a backslash adds
    // no interval. The empty labels stand for 0 to 0.5 and 1 to 3.
    EXPECT_EQ(r.tiers.tiers[0].labels, (std::vector<std::string>{"", "a", ""}));
    struct bad {
        const char* text;
        const char* says;
    } cases[] = {
        {"0.5\t1\ta\n0.8\t2\tb\n", "line 2: the interval from 0.8 starts before"},
        {"1\t2\ta\n0\t0.5\tb\n", "line 2:"},
        {"0.5 1 a\n", "line 1: no tab"},
        {"0.5\tx\ta\n", "line 1: the end time \"x\" is not a number"},
        {"0.5\t4\ta\n", "line 1: times 0.5 to 4 lie outside"},
        {"2\t1\ta\n", "line 1: the end 1 lies before"},
        {"0.5\t1\ta\n1.5\t1.5\tp\n", "line 2: a point (start = end) among intervals"},
    };
    for (const auto& c : cases) {
        tg_result b = labels_parse(c.text, "x", 3.0, 0.0);
        EXPECT_FALSE(b.ok) << c.text;
        EXPECT_NE(b.error.find(c.says), std::string::npos) << c.text << ": " << b.error;
    }
}

// Praat reads each file Tamro writes and prints what it holds; then it saves
// the grid in its own long and short text formats, and Tamro reads those
// back to the same tiers.  Labels here hold no line break, since each
// printed label takes one line.
TEST(PraatTextGrid, PraatReadsTamroAndTamroReadsPraat) {
    std::string dir = temp_dir("praat_tg");
    tierset ts = sample_tiers();
    ts.tiers[1].labels[2] = "two words";
    const double dur = 2.0;
    // Short text in UTF-16 is not among these; the round trip in the first test covers that pair.
    struct out {
        const char* name;
        tg_format f;
        tg_encoding e;
    } outs[] = {
        {"long8.TextGrid", tg_format::longtext, tg_encoding::utf8},
        {"short8.TextGrid", tg_format::shorttext, tg_encoding::utf8},
        {"long16.TextGrid", tg_format::longtext, tg_encoding::utf16},
    };
    std::string script;
    for (const auto& o : outs) {
        std::string path = dir + "/" + o.name;
        std::string err;
        ASSERT_TRUE(annot_write_file(path, textgrid_text(ts, dur, o.f, o.e), &err)) << err;
        // The stem is the name up to the first dot, "long8" for "long8.TextGrid". The checking
        // loop below builds it the same way to find long8.out, praat_long8.TextGrid and
        // praats_long8.TextGrid, so the two must stay in step.
        std::string stem = std::string(o.name).substr(0, std::string(o.name).find('.'));
        script += "tg = Read from file: \"" + path + "\"\n";
        // The procedure takes only the output path and queries whatever object is selected, which
        // is the grid just read. So the call must follow the read and come before the object is
        // removed.
        script += "@dump: \"" + dir + "/" + stem + ".out\"\n";
        script += "Save as text file: \"" + dir + "/praat_" + stem + ".TextGrid\"\n";
        script += "Save as short text file: \"" + dir + "/praats_" + stem + ".TextGrid\"\n";
        script += "removeObject: tg\n";
    }
    // One copy of the procedure goes after the calls for all the files; Praat finds a procedure
    // wherever it stands in the script. writeFileLine starts the dump afresh with the tier count
    // and appendFileLine adds the rest, in the order expect_dump builds below.
    script += R"(
procedure dump: .file$
  n = Get number of tiers
  writeFileLine: .file$, n
  for i to n
    name$ = Get tier name: i
    isint = Is interval tier: i
    appendFileLine: .file$, name$
    if isint
      m = Get number of intervals: i
      appendFileLine: .file$, "intervals ", m
      for j to m
        a = Get start time of interval: i, j
        b = Get end time of interval: i, j
        lab$ = Get label of interval: i, j
        appendFileLine: .file$, fixed$(a, 9), " ", fixed$(b, 9)
        appendFileLine: .file$, lab$
      endfor
    else
      m = Get number of points: i
      appendFileLine: .file$, "points ", m
      for j to m
        a = Get time of point: i, j
        lab$ = Get label of point: i, j
        appendFileLine: .file$, fixed$(a, 9)
        appendFileLine: .file$, lab$
      endfor
    endif
  endfor
endproc
)";
    put_file(dir + "/check.praat", script);
    int st = 0;
    // A single Praat run handles all three grids, so a failure on any of them stops the test here,
    // before a dump is compared.
    std::string said = sh("praat --run " + dir + "/check.praat", &st);
    ASSERT_EQ(st, 0) << "praat failed (or is missing):\n" << said;

    // What Praat should print for a tierset.
    auto expect_dump = [&](const tierset& t) {
        // Praat's fixed$ writes 0 as "0".
        auto fx = [](double x) {
            char b[40];
            std::snprintf(b, sizeof b, "%.9f", x);
            return x == 0 ? std::string("0") : std::string(b);
        };
        std::string o = std::to_string(t.tiers.size()) + "\n";
        for (const tier& x : t.tiers) {
            o += x.name + "\n";
            const bool iv = x.kind == tier_kind::interval;
            o += std::string(iv ? "intervals " : "points ") + std::to_string(tier_items(x)) + "\n";
            for (std::size_t j = 0; j < tier_items(x); ++j) {
                // The last interval's end is not in the tier, so tier_end needs the duration. The
                // first interval of "words" gives "0 0.250000000".
                if (iv) o += fx(tier_start(x, j)) + " " + fx(tier_end(x, j, dur)) + "\n";
                else o += fx(x.times[j]) + "\n";
                o += x.labels[j] + "\n";
            }
        }
        return o;
    };
    for (const auto& o : outs) {
        std::string stem = std::string(o.name).substr(0, std::string(o.name).find('.'));
        std::string got;
        std::string err;
        ASSERT_TRUE(annot_read_file(dir + "/" + stem + ".out", got, &err)) << err;
        std::string text;
        // The dump holds non-ASCII labels in the encoding Praat chose for it, so it is decoded
        // before being compared with the UTF-8 text.
        ASSERT_TRUE(annot_decode(got, text, &err)) << err;
        EXPECT_EQ(text, expect_dump(ts)) << o.name;
        for (const char* pre : {"praat_", "praats_"}) {
            tg_result r = annot_load(dir + "/" + pre + stem + ".TextGrid", dur, 0.0);
            ASSERT_TRUE(r.ok) << r.error;
            // The dump shows nine decimals, where 0.30000000000000004 and 0.3 look alike. This
            // compares the tiers as parsed from Praat's own files.
            EXPECT_TRUE(r.tiers == ts) << pre << stem;
        }
    }
}

}  // namespace
