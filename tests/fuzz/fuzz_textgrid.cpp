// Arbitrary bytes as a TextGrid and as an Audacity label file.  A read that
// succeeds gives tiers that obey the stored rule for the signal, and what
// the writers make of them reads back to the same tiers; a read that fails
// gives nothing and a reason that names a line.
#include <cstdint>
#include <string>
#include <string_view>

#include "files/textgrid.h"
#include "fuzzutil.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (double dur : {-1.0, 2.0}) {
        tg_result r = textgrid_parse(bytes, dur, 1e-4);
        if (!r.ok) {
            fuzz_check(r.tiers.tiers.empty(), "a failed TextGrid read kept tiers");
            fuzz_check(!r.error.empty(), "a failed TextGrid read without a reason");
            continue;
        }
        // The duration the tiers were read for.
        double d = dur;
        if (d < 0) {
            d = 0;
            for (const tier& t : r.tiers.tiers)
                if (!t.times.empty()) d = d > t.times.back() ? d : t.times.back();
            d += 1;
        }
        fuzz_check(tiers_fault(r.tiers, dur < 0 ? 1e300 : d).empty(), "TextGrid read gave a faulty tierset");
        if (dur < 0) continue;
        for (tg_format f : {tg_format::longtext, tg_format::shorttext})
            for (tg_encoding e : {tg_encoding::utf8, tg_encoding::utf16}) {
                tg_result b = textgrid_parse(textgrid_text(r.tiers, d, f, e), d, 0.0);
                fuzz_check(b.ok, "written TextGrid does not read back: " + b.error);
                fuzz_check(b.tiers == r.tiers, "written TextGrid reads back different");
            }
    }
    tg_result l = labels_parse(bytes, "x", 2.0, 1e-4);
    if (l.ok) {
        fuzz_check(tiers_fault(l.tiers, 2.0).empty(), "label read gave a faulty tier");
        bool changed = false;
        std::string text = labels_text(l.tiers.tiers.at(0), 2.0, &changed);
        tg_result b = labels_parse(text, "x", 2.0, 0.0);
        fuzz_check(b.ok, "written label file does not read back: " + b.error);
        // Intervals that are empty are not written: compare the labelled ones.
        if (!changed) fuzz_check(labels_text(b.tiers.tiers.at(0), 2.0) == text, "label file reads back different");
    } else {
        fuzz_check(l.tiers.tiers.empty() && !l.error.empty(), "a failed label read kept tiers or gave no reason");
    }
    return 0;
}
