// Seed maps: PNG palette images whose colour index at pixel (x, y) is the
// number of seeds in cell (x, y).  Pixel row 0 and column 0 belong to no cell.
//
// This is the one reader every grid program uses, with the checks that
// decide whether a file is a seed map at all: a PNG that decodes, not larger
// than max_seed_map_side in either direction, and read as a palette image.
// Palette PNGs and greyscale PNGs of 1 to 8 bits are seed maps (a grey
// pixel's count is its stored sample, 0..2^depth - 1); true colour, grey
// with alpha and 16-bit greyscale are not, since their pixels are colours
// or wider than a count.  Size and pixel format are checked from the header
// and the chunk layout before anything is decoded; ancillary chunks are
// ignored.
//
// A map is decoded either whole, into an image of the image library
// (decode_seed_map, read_seed_map), or row by row into a caller's sink
// (decode_seed_map_rows, read_seed_map_rows), which spares the image and
// its copies; both give the same refusals, reasons and counts.
#pragma once
#include <cstddef>
#include <string>

#include <gd.h>

#include "outcome.h"
#include "output_file.h"
#include "owners.h"

namespace seedbank {

// Largest width or height accepted.  Maps larger than the 5000 x 5000 field
// are valid (cells beyond 5000 are ignored), but a header declaring a huge
// image is refused before its pixels are allocated.
constexpr int max_seed_map_side = 16384;

// Decodes a seed map held in memory.  Returns the image, or fails with
// failure::kind::not_a_seed_map, no file, and the reason ("is not a PNG
// image", "is a true-colour image, ...", "declares an image of 100000 x
// 100000 pixels, ...").
outcome<gd_image> decode_seed_map(const unsigned char *data, std::size_t size, int max_side = max_seed_map_side);

// Opens and decodes the seed map `filename`.  Fails with
// failure::kind::cannot_open when the file cannot be opened, with
// failure::kind::other when it cannot be read ("cannot read: REASON"), and
// with failure::kind::not_a_seed_map and the reason when it is not a valid
// seed map.
outcome<gd_image> read_seed_map(const std::string &filename);

// Takes a seed map's counts one pixel row at a time, from
// decode_seed_map_rows or read_seed_map_rows.
class seed_map_row_sink {
public:
    // The image is width x height pixels.  Called before the first row, and
    // called again when the reading starts over: rows then come again from 0.
    virtual void begin(int width, int height) = 0;
    // Row y, rows in order from 0: counts[x] is the count of pixel (x, y),
    // x 0..width - 1.  The counts are valid during the call only.
    virtual void row(int y, const unsigned char *counts) = 0;

protected:
    ~seed_map_row_sink() = default;
};

// How the rows were decoded: straight into the sink, row by row, or through
// the image library's whole image (the formats and files the row decoder
// leaves to it, see png_rows.h).
enum class seed_map_route { rows, whole_image };

// Decodes a seed map held in memory into `sink`, with the same checks,
// reasons and counts as decode_seed_map (the same messages on standard
// error, too).  Returns the route taken, or fails as decode_seed_map does;
// `sink` may have been given rows before a refusal.
outcome<seed_map_route> decode_seed_map_rows(const unsigned char *data, std::size_t size, seed_map_row_sink &sink,
                                             int max_side = max_seed_map_side);

// Opens the seed map `filename` and decodes it into `sink`; fails as
// read_seed_map does.
outcome<seed_map_route> read_seed_map_rows(const std::string &filename, seed_map_row_sink &sink);

// Seed count of cell (x, y): the pixel's colour index, 0 outside the image.
inline int seed_count(gdImagePtr map, int x, int y)
{
    if (x < 0 || y < 0 || x >= gdImageSX(map) || y >= gdImageSY(map))
        return 0;
    return map->pixels[y][x];
}

// A new seed map of width x height pixels, all 0, whose palette holds all
// 256 greys in index order, so that index, grey level and count coincide.
// An image that cannot be allocated fails with failure::kind::out_of_memory
// and "allocation failure in gdImageCreate()".
outcome<gd_image> create_seed_map(int width, int height);

// Writes `map` as PNG to the output `name` and closes it; the returned
// output is pending until the caller commits it (see output_file.h).
outcome<output_file> write_seed_map(gdImagePtr map, const std::string &name);

}  // namespace seedbank
