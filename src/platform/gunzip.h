// gzip decompression (deflate streams in gzip members) for the few small
// compressed files the editor reads itself, such as the console font.  Its
// own decoder, so that a start-up that reads a compressed font maps no
// compression library.  Pure: no globals, no messages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// True when data starts like a gzip member (its two magic bytes).
bool is_gzip(const uint8_t* data, size_t n);

// Decompresses the gzip members of data, one after another, into out
// (replaced).  Bytes after the last member that do not start another one
// are ignored, as gzip itself does.  Every member's CRC-32 and length are
// checked.  False, with the reason in err, for a header or stream that is
// not valid, a member cut short, a check that fails, or output that would
// grow beyond max bytes.
bool gunzip(const uint8_t* data, size_t n, size_t max, std::vector<uint8_t>& out, std::string& err);
