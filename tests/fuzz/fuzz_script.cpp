// Arbitrary bytes as an event script: the parser must accept it or name a
// line inside it, and an accepted script must hand over no more events than
// it holds through the polling the program does, then report its end.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzzutil.h"
#include "platform/script.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<scriptitem> items;
    std::string err;
    int bad = script_parse(text, items, err);
    long lines = 1;
    for (char c : text) lines += c == '\n';
    fuzz_check(bad >= 0 && bad <= lines, "bad line number " + std::to_string(bad));
    if (bad) {
        fuzz_check(!err.empty(), "a refused script without a reason");
        return 0;
    }
    script_reset();
    fuzz_check(script_text(text) == 0, "script_text refused what script_parse took");
    long events = 0, waits = 0;
    bool shots = false;
    for (const scriptitem& it : items) {
        if (it.kind == scriptitem::WAIT) waits += it.a;
        else if (it.kind == scriptitem::SHOT) shots = true;
        else if (it.kind != scriptitem::STATE) events++;
    }
    // A shot line writes a file of any name it gives: never run one here.
    if (shots || waits > 100000) {
        script_reset();
        return 0;
    }
    long given = 0;
    // Each wait line costs its polls; every poll here waits, so events are due.
    for (long polls = 0; polls < events + waits + 2 * static_cast<long>(items.size()) + 10; polls++) {
        int x, y;
        bool pos;
        int e = script_poll(true, &x, &y, &pos);
        if (e < 0) break;
        if (e > 0) given++;
    }
    fuzz_check(given <= events, "more events than the script holds");
    script_reset();
    return 0;
}
