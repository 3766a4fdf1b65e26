// Georeferenced rasters in and out of seed maps, through the geospatial data
// library (GDAL).
//
// A raster's column i and row j (from 0) is cell (i + 1, j + 1) of the seed
// map, since pixel row and column 0 of a map hold no cell: a raster of
// W x H values becomes a map of (W + 1) x (H + 1) pixels, and a map of
// w x h pixels a raster of (w - 1) x (h - 1) values.  The map's
// georeference (georeference.h) is the raster's moved one pixel up and left,
// so that GIS software opens the map where the raster lay.
//
// The library prints nothing: its messages are caught and handed back as
// the reason of the failure, and no file of its own (an auxiliary ".aux.xml"
// beside a raster it writes) is ever made.
#pragma once
#include <map>
#include <optional>
#include <string>

#include <gd.h>

#include "georeference.h"
#include "outcome.h"
#include "output_file.h"
#include "owners.h"

namespace seedbank::tools {

// Raster values to seed counts, from a table of two columns, one pair a
// line:
//     # land cover
//     11   0
//     21   40     # arable land
// Blank lines and everything after a '#' are ignored; the raster value is a
// decimal number, the count a whole number 0..255, separated by blanks.  A
// value listed twice, a malformed line, or a line longer than 4096 bytes is
// refused with the file and the line number ("FILE:N").
struct class_table {
    std::string file;
    std::map<double, int> counts;
};

// Reads the table `file`.  Failures have kind other.
outcome<class_table> read_class_table(const std::string &file);

// How the values of a raster become seed counts.  Without a table a value
// must be a whole number 0..255; `scale` multiplies it first and rounds the
// product half away from zero; `clamp` takes what is still below 0 or above
// 255 to 0 or 255.  With a table each value must be listed in it.  No-data
// cells hold `nodata_count`.
struct value_mapping {
    std::optional<double> scale;
    bool clamp = false;
    std::optional<class_table> classes;
    int nodata_count = 0;
};

// The seed map of band `band` (from 1) of the raster `raster` and its
// georeference for the map (nothing when the raster has no transform).
// Refused, with the raster as the file: a file the library cannot open or
// read (its reason), a band that is not there, a raster wider or higher
// than field_cells - 1 values, a transform that turns or shears the grid,
// and the first value, in row order, that `mapping` gives no count.
struct imported_map {
    gd_image map;
    std::optional<georeference> place;
};
outcome<imported_map> import_raster(const std::string &raster, int band, const value_mapping &mapping);

// Writes the cells of `map` (w x h pixels, at least 2 x 2) to the output
// `name` as a tiled, DEFLATE-compressed GeoTIFF of bytes, placed by `place`
// (the map's georeference) when given.  The returned output is closed and
// pending until the caller commits it.
outcome<output_file> export_geotiff(gdImagePtr map, const std::optional<georeference> &place, const std::string &name);

// The name a coordinate system's well-known text gives it ("ETRS89 / UTM
// zone 32N"), or "" when it gives none or cannot be read.
std::string coordinate_system_name(const std::string &wkt);

// A number as the messages and `fieldmap info` print it: the shortest
// decimal, without exponent, that reads back as `value`; `single` for a
// value read from a band of single precision.
std::string decimal_text(double value, bool single = false);

}  // namespace seedbank::tools
