// Annotation files: Praat TextGrid (the long and the short text format,
// UTF-8 or UTF-16 with a byte-order mark) and Audacity label files (one tier:
// start, end and label separated by tabs; a point has start = end).
//
// Readers and writers only: they work on a tierset (signal/tier.h) and
// bytes or a file name, include nothing of the screen and say nothing; a
// failure comes back as a reason that names the line.  A read either gives
// the whole file or nothing.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "signal/tier.h"

// Largest annotation file read (bytes): larger ones are refused before
// anything is read.
constexpr long long TG_MAXFILE = 256LL << 20;

enum class tg_format { longtext, shorttext };
enum class tg_encoding { utf8, utf16 };

struct tg_result {
    bool ok = false;
    tierset tiers;
    std::string error;  // "line 12: ..." when ok is false
};

// Parses TextGrid bytes for a signal of dur seconds (dur < 0: no check of
// the times against a signal).  Times may lie past dur by at most tol
// seconds (half a sample); an interval tier that ends before dur is taken
// to reach dur.
tg_result textgrid_parse(std::string_view bytes, double dur, double tol);
// The TextGrid of ts for a signal of dur seconds.
std::string textgrid_text(const tierset& ts, double dur, tg_format f = tg_format::longtext,
                          tg_encoding e = tg_encoding::utf8);

// Parses an Audacity label file as one tier called name: a point tier when
// every line has start = end, an interval tier otherwise (the gaps between
// labelled intervals become empty intervals).
tg_result labels_parse(std::string_view bytes, std::string_view name, double dur, double tol);
// The label file of tier t: the labelled intervals (or every point).  A tab
// or line break inside a label is written as a blank, since the format has
// no way to hold it; *changed (when given) tells whether that happened.
std::string labels_text(const tier& t, double dur, bool* changed = nullptr);

// Whole-file reading and writing.  The read checks the size first; the
// write goes to a file beside path and is renamed over it only when
// complete.  On failure the reason (naming the file) is in *error.
bool annot_read_file(const std::string& path, std::string& bytes, std::string* error);
bool annot_write_file(const std::string& path, std::string_view bytes, std::string* error);
// The TextGrid of the same base name beside the sound file sound (its
// extension replaced by .TextGrid); nothing to write for no tiers.
std::string textgrid_beside(const std::string& sound);
bool textgrid_write_beside(const std::string& sound, const tierset& ts, double dur, std::string* error);
// textgrid_parse or labels_parse of a file, chosen by its extension
// (.txt: labels; anything else: TextGrid); errors start with the file name.
tg_result annot_load(const std::string& path, double dur, double tol);

// Text converted to valid UTF-8 from a TextGrid or label file's bytes:
// a UTF-16 file (byte-order mark) is decoded, a UTF-8 byte-order mark
// dropped, and bytes that are not UTF-8 taken as Latin-1 (how older files
// were written).  False for broken UTF-16.
bool annot_decode(std::string_view bytes, std::string& text, std::string* error);
