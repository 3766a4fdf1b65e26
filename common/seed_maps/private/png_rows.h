// Decoding a PNG row by row with libpng, for the seed-map reader's fast
// route: each pixel row is handed to the caller as soon as it is decoded,
// with no buffer for the whole image.
//
// It decodes only what it yields exactly as the image library's route does:
// non-interlaced palette and greyscale images of 1, 2, 4 or 8 bits, one
// byte per pixel holding the stored index or the unscaled grey sample.  On
// anything else, and on any error or warning of libpng, it declines, and
// the caller decodes the same bytes through the image library instead,
// which then gives the messages, the refusal or the pixels it always gave.
#pragma once
#include <cstddef>
#include <vector>

namespace seedbank {

class seed_map_row_sink;

// A run of bytes in memory.
struct byte_span {
    const unsigned char *data;
    std::size_t size;
};

// Decodes the PNG whose bytes are `pieces`, one after the other, into
// `sink` (the pieces spare the copy of a file's critical chunks out of it).
// Returns true when every row was handed over and the image end read
// without a complaint; false when it declined, possibly after some rows had
// been handed over.
bool decode_png_rows(const std::vector<byte_span> &pieces, seed_map_row_sink &sink);

}  // namespace seedbank
