// Where a seed map lies on the ground: the affine transform from its pixels
// to map coordinates and the coordinate system, kept beside the map in the
// sidecar file that GIS software reads for a PNG ("MAP.png.aux.xml", a
// dataset description of the geospatial data library's own XML form).
//
// The transform is given for the map's pixels, as GIS software takes it for
// the PNG: the corner of pixel (column, row) lies at
//     x = t[0] + column * t[1] + row * t[2],
//     y = t[3] + column * t[4] + row * t[5].
// Cell (i, j) of the field is pixel (i, j); pixel row and column 0 hold no
// cell, so a raster's column 0 and row 0 lie one pixel in from the origin.
//
// Only the sidecar is read for a map; a world file beside it is not.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "outcome.h"
#include "output_file.h"

namespace seedbank {

struct georeference {
    std::array<double, 6> transform{};
    std::string coordinate_system;  // well-known text; empty when unknown
    std::string axis_mapping;       // data axis to coordinate axis, "1,2"; empty when not given

    bool operator==(const georeference &) const = default;
};

// A transform that turns or shears the grid (t[2] or t[4] not 0).
bool is_rotated(const georeference &place);

// `place` with its origin moved by `columns` and `rows` pixels: the
// georeference of the same ground for an image whose pixel (c, r) is pixel
// (c + columns, r + rows) of the first.
georeference shifted(const georeference &place, double columns, double rows);

// "MAP.aux.xml": where the georeference of `map` is kept.
std::string sidecar_name(const std::string &map);

// The sidecar of `place`, always the same bytes for the same georeference:
// the numbers of the transform printed so that they read back exactly.
std::string sidecar_text(const georeference &place);

// A sidecar that places its map nowhere: written over the sidecar of an
// earlier map when the map that replaces it carries no georeference.
std::string_view neutral_sidecar_text();

// The georeference a sidecar holds, or nothing when it holds no transform
// (the neutral sidecar, or one with only statistics in it).  Elements other
// than the transform and the coordinate system are ignored.  Fails with
// failure::kind::other and the reason (no file) when the text is not such a
// dataset description or its transform is not six numbers.
outcome<std::optional<georeference>> parse_sidecar(std::string_view text);

// Largest sidecar read: a coordinate system is a few kilobytes.
inline constexpr std::size_t largest_sidecar = std::size_t{16} << 20;

// The georeference of the map `map`: nothing when it has no sidecar.  A
// sidecar that is not a regular file, is larger than largest_sidecar, cannot
// be read or is not understood fails with failure::kind::other, the
// sidecar's name and the reason.  Never waits on a FIFO.
outcome<std::optional<georeference>> read_georeference(const std::string &map);

// The georeference the maps `maps` share: nothing when none of them carries
// one; those without a sidecar do not count.  Two that differ fail with
// failure::kind::other, the second one's sidecar and "places its map
// elsewhere than SIDECAR".
outcome<std::optional<georeference>> agreed_georeference(std::span<const std::string> maps);

// The sidecar to commit with the map `map` that is being written: the
// sidecar of `place`, or, when the map carries none but a sidecar of an
// earlier map lies beside it, the neutral one; nothing when the map carries
// none and there is none to replace.  Opened and closed, to be committed
// with the map.
outcome<std::optional<output_file>> write_sidecar(const std::string &map, const std::optional<georeference> &place);

// The georeference of the map `map` that a new map is to take (--like): as
// read_georeference, but a map that is not there is refused with its name
// and the system's reason, so that a misspelt name cannot leave the new map
// silently without its place.
outcome<std::optional<georeference>> georeference_like(const std::string &map);

// Commits the written map `map` together with its sidecar (write_sidecar
// of `place`), all or nothing.  A map written straight to a character
// device (/dev/null) has no place beside it and gets no sidecar.
status commit_with_sidecar(output_file map, const std::optional<georeference> &place);

}  // namespace seedbank
