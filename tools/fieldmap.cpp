// fieldmap: georeferenced rasters in and out of seed maps.
//
//   import RASTER MAP   one band of any raster GDAL reads becomes a seed map
//                       and its sidecar, where the raster lay
//   export MAP GEOTIFF  the map's cells as a GeoTIFF of bytes, placed by the
//                       map's sidecar
//   info MAP            size, seeds and georeference of a map
//
// Every output is all or nothing; a map and its sidecar are committed
// together.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gd.h>

#include "command_line.h"
#include "field_raster.h"
#include "georeference.h"
#include "number_words.h"
#include "output_file.h"
#include "program_edge.h"
#include "seed_map.h"

namespace seedbank::tools {

namespace {

// `info` takes no options beyond help and version: check_options refuses every other option for
// it, since each belongs to import or export.
const char usage_text[] = "usage: fieldmap [options] import RASTER MAP\n"
                          "       fieldmap [options] export MAP GEOTIFF\n"
                          "       fieldmap info MAP\n";

// The option names listed here are the ones check_options and mapping_of look up by name;
// program_main receives this description together with run_fieldmap.
const program_description fieldmap_program = {
    .name = "fieldmap",
    .usage = usage_text,
    .synopsis = "import RASTER MAP | export MAP GEOTIFF | info MAP",
    .description =
        "import: writes the seed map MAP from one band of RASTER (any raster GDAL reads):\n"
        "raster column i, row j (from 0) becomes cell (i + 1, j + 1), and the raster's\n"
        "georeference goes to the sidecar MAP.aux.xml.  Values must be whole numbers\n"
        "0..255 unless --scale or --classes maps them; no-data cells hold 0.  A raster\n"
        "of more than 4999 x 4999 values is refused.\n"
        "export: writes the cells of MAP to GEOTIFF, a tiled, DEFLATE-compressed GeoTIFF\n"
        "of bytes placed by the map's sidecar (or that of --like).\n"
        "info: prints the size of MAP, its seeds, its largest count, its occupied cells\n"
        "and its georeference.\n",
    .options = {help_option(),
                version_option(),
                {'\0', "band", "N", "import: read band N of the raster (default 1)"},
                {'\0', "scale", "F", "import: multiply values by F (above 0), then round half away from 0"},
                {'\0', "clamp", "", "import: take counts below 0 to 0 and above 255 to 255"},
                {'\0', "classes", "FILE", "import: map values to counts by the two-column table FILE"},
                {'\0', "nodata-as", "V", "import: no-data cells hold V (0..255; default 0)"},
                {'\0', "like", "OTHER", "export: place a map without sidecar like the map OTHER"}},
    .required_arguments = 2,
    .exit_status = "  0  the map or the GeoTIFF was written, or the information printed\n"
                   "  1  the command line was wrong, an input was refused, or an output could not\n"
                   "     be written; no file was replaced\n",
};

// Usage failures name no file, since they concern the command line rather than a file.
failure usage_error(const std::string &problem)
{
    return {failure::kind::usage, "", problem};
}

// A file to read that cannot be opened is reported like any other refusal
// of it: "fieldmap: FILE: REASON".
failure as_input_failure(failure error)
{
    // Only cannot_open is changed; every other kind comes back as it went in.
    if (error.what == failure::kind::cannot_open)
        error.what = failure::kind::other;
    return error;
}

// The options `command` takes; another one given is a usage error.
status check_options(const command_line &line, const std::string &command)
{
    // The import-only options are checked in this order, so with several the first listed is
    // reported: "export --scale 2 --band 3" reports --band.
    const std::vector<std::string> import_only = {"band", "scale", "clamp", "classes", "nodata-as"};
    for (const std::string &name : import_only)
        if (line.has(name) && command != "import")
            return usage_error("--" + name + " applies to import only");
    if (line.has("like") && command != "export")
        return usage_error("--like applies to export only");
    // count_of ignores scale and clamp whenever a table is given, so combining them with --classes
    // is refused.
    if (line.has("classes") && (line.has("scale") || line.has("clamp")))
        return usage_error("--classes maps every value: it goes with neither --scale nor --clamp");
    return {};
}

outcome<value_mapping> mapping_of(const command_line &line)
{
    value_mapping mapping;
    if (line.has("scale")) {
        const std::string word = line.value_or("scale", "");
        const outcome<double> scale =
            decimal_number(word, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                           usage_error("--scale needs a number above 0, not '" + word + "'"), leading_space::refused);
        if (!scale)
            return scale.error();
        mapping.scale = scale.value();
    }
    mapping.clamp = line.has("clamp");
    if (line.has("nodata-as")) {
        const std::string word = line.value_or("nodata-as", "");
        const outcome<long> count =
            whole_number(word, 0, 255, usage_error("--nodata-as needs a whole number from 0 to 255, not '" + word + "'"));
        if (!count)
            return count.error();
        mapping.nodata_count = static_cast<int>(count.value());
    }
    return mapping;
}

int run_import(const command_line &line)
{
    // The mapping is built before any file is touched, so a bad --scale or --nodata-as fails
    // first.
    outcome<value_mapping> mapping = mapping_of(line);
    if (!mapping)
        return report_failure(mapping.error());
    long band = 1;
    if (line.has("band")) {
        const std::string word = line.value_or("band", "");
        // The band is held to 1..65535, so the cast to int below cannot overflow; import_raster
        // also refuses a band above the raster's count.
        const outcome<long> number = whole_number(
            word, 1, 65535, usage_error("--band needs a whole number from 1 to 65535, not '" + word + "'"));
        if (!number)
            return report_failure(number.error());
        band = number.value();
    }
    const std::string &raster = line.arguments[1];
    const std::string &map = line.arguments[2];
    // The inputs are the raster, its sidecar and the class table when given, and the outputs are
    // the map and its sidecar. All are handed to prepare_files before anything is read.
    std::vector<std::string> inputs = {raster, sidecar_name(raster)};
    if (line.has("classes"))
        inputs.push_back(line.value_or("classes", ""));
    if (status prepared = prepare_files(inputs, {map, sidecar_name(map)}); !prepared)
        return report_failure(prepared.error());
    if (line.has("classes")) {
        // The table is read only after prepare_files succeeds, and its failure ends the run before
        // the raster is opened.
        outcome<class_table> table = read_class_table(line.value_or("classes", ""));
        if (!table)
            return report_failure(table.error());
        mapping.value().classes = std::move(table.value());
    }

    outcome<imported_map> imported = import_raster(raster, static_cast<int>(band), mapping.value());
    if (!imported)
        return report_failure(imported.error());
    // write_seed_map gives a pending output. commit_with_sidecar then commits it with a sidecar
    // for `place`, which is empty when the raster had no transform.
    outcome<output_file> written = write_seed_map(imported.value().map.get(), map);
    if (!written)
        return report_failure(written.error());
    if (status committed = commit_with_sidecar(std::move(written.value()), imported.value().place); !committed)
        return report_failure(committed.error());
    return 0;
}

// The map's georeference, or that of --like for a map without one.
outcome<std::optional<georeference>> placement(const std::string &map, const command_line &line)
{
    // Without --like, the map's own result, success or failure, is returned as it is.
    outcome<std::optional<georeference>> own = read_georeference(map);
    if (!own || !line.has("like"))
        return own;
    const std::string like = line.value_or("like", "");
    outcome<std::optional<georeference>> other = read_georeference(like);
    if (!other)
        return other;
    // --like must carry a georeference of its own.
    if (!other.value())
        return failure{failure::kind::other, like, "carries no georeference: " + sidecar_name(like) + " places it nowhere"};
    // When both carry one they must be equal, so --like can fill in a missing georeference but
    // never replace a different one; `other` then equals `own`.
    if (own.value() && !(*own.value() == *other.value()))
        return failure{failure::kind::other, sidecar_name(map), "places its map elsewhere than " + sidecar_name(like)};
    return other;
}

int run_export(const command_line &line)
{
    const std::string &map = line.arguments[1];
    const std::string &geotiff = line.arguments[2];
    std::vector<std::string> inputs = {map, sidecar_name(map)};
    if (line.has("like")) {
        inputs.push_back(line.value_or("like", ""));
        inputs.push_back(sidecar_name(inputs.back()));
    }
    if (status prepared = prepare_files(inputs, {geotiff, sidecar_name(geotiff)}); !prepared)
        return report_failure(prepared.error());
    outcome<gd_image> image = read_seed_map(map);
    if (!image)
        return report_failure(as_input_failure(image.error()));
    gdImagePtr pixels = image.value().get();
    // A map narrower or lower than 2 pixels has no cell, since pixel row and column 0 hold none,
    // and would give a raster of 0 columns or rows.
    if (gdImageSX(pixels) < 2 || gdImageSY(pixels) < 2)
        return report_failure({failure::kind::other, map,
                               "is " + std::to_string(gdImageSX(pixels)) + " x " + std::to_string(gdImageSY(pixels)) +
                                   " pixels: it holds no cell"});
    // The map is read before placement, so a missing or unreadable map is reported before any
    // disagreement between sidecars.
    outcome<std::optional<georeference>> place = placement(map, line);
    if (!place)
        return report_failure(place.error());

    outcome<output_file> written = export_geotiff(pixels, place.value(), geotiff);
    if (!written)
        return report_failure(written.error());
    // A sidecar left beside GEOTIFF by an earlier file would place the new
    // one there: it is replaced by one that places it nowhere.
    if (status committed = commit_with_sidecar(std::move(written.value()), std::nullopt); !committed)
        return report_failure(committed.error());
    return 0;
}

// The georeference lines of info.  The origin is the corner of cell (1, 1):
// where column 0 and row 0 of a raster lie.
void print_place(const georeference &place)
{
    // Shifting by 1, 1 turns the map's georeference into the raster's. t[0] and t[3] give the
    // corner of cell (1, 1), t[1] and t[5] the cell's width and height, and t[2] and t[4] the
    // shear.
    const georeference cells = shifted(place, 1, 1);
    const std::array<double, 6> &t = cells.transform;
    std::printf("origin: %s, %s\n", decimal_text(t[0]).c_str(), decimal_text(t[3]).c_str());
    std::printf("cell size: %s, %s\n", decimal_text(t[1]).c_str(), decimal_text(t[5]).c_str());
    // Shear lines appear only for a transform that turns or shears the grid.
    if (is_rotated(cells))
        std::printf("shear: %s, %s\n", decimal_text(t[2]).c_str(), decimal_text(t[4]).c_str());
    // "none" means no coordinate system was recorded; "unnamed" means one was recorded but its
    // text gives no name or cannot be parsed.
    std::string system = "none";
    if (!cells.coordinate_system.empty()) {
        system = coordinate_system_name(cells.coordinate_system);
        if (system.empty())
            system = "unnamed";
    }
    std::printf("coordinate system: %s\n", system.c_str());
}

int run_info(const command_line &line)
{
    const std::string &map = line.arguments[1];
    if (status prepared = prepare_files({map, sidecar_name(map)}, {}); !prepared)
        return report_failure(prepared.error());
    outcome<gd_image> image = read_seed_map(map);
    if (!image)
        return report_failure(as_input_failure(image.error()));
    const outcome<std::optional<georeference>> place = read_georeference(map);
    if (!place)
        return report_failure(place.error());

    gdImagePtr pixels = image.value().get();
    const int width = gdImageSX(pixels);
    const int height = gdImageSY(pixels);
    long long seeds = 0;
    long long occupied = 0;
    int largest = 0;
    // Both loops start at 1, so pixel row and column 0, which hold no cell, stay out of every
    // total. Each pixel adds 0..255, summed in long long.
    for (int y = 1; y < height; ++y)
        for (int x = 1; x < width; ++x) {
            const int count = pixels->pixels[y][x];
            seeds += count;
            occupied += count > 0 ? 1 : 0;
            largest = count > largest ? count : largest;
        }
    // A map of 101 x 51 pixels prints "101 x 51 pixels, 100 x 50 cells".
    std::printf("size: %d x %d pixels, %d x %d cells\n", width, height, width - 1, height - 1);
    std::printf("seeds: %lld\n", seeds);
    std::printf("largest count: %d\n", largest);
    std::printf("occupied cells: %lld\n", occupied);
    // Without a georeference the place lines still print, each as none, so the same lines appear
    // either way, shear aside.
    if (!place.value()) {
        std::printf("origin: none\ncell size: none\ncoordinate system: none\n");
    } else {
        print_place(*place.value());
    }
    // A standard output that could not take the lines fails the run.
    if (status delivered = progress_delivered(); !delivered)
        return report_failure(delivered.error());
    return 0;
}

// A command line that is refused ends the run before any file is read.
int run_fieldmap(const command_line &line)
{
    const std::string &command = line.arguments[0];
    // arguments[0] is the command, so operands counts what follows it: "import a.tif b.png" gives
    // 2.
    const std::size_t operands = line.arguments.size() - 1;
    if (command != "import" && command != "export" && command != "info")
        return report_failure(usage_error("the command is import, export or info, not '" + command + "'"));
    // Options are checked against the command before operand counts, so a misplaced option is
    // reported even when the operands are also wrong.
    if (status checked = check_options(line, command); !checked)
        return report_failure(checked.error());
    if (command == "import") {
        if (operands != 2)
            return report_failure(usage_error("import needs a raster and a seed map, " + std::to_string(operands) + " given"));
        return run_import(line);
    }
    if (command == "export") {
        if (operands != 2)
            return report_failure(usage_error("export needs a seed map and a GeoTIFF, " + std::to_string(operands) + " given"));
        return run_export(line);
    }
    if (operands != 1)
        return report_failure(usage_error("info needs one seed map, " + std::to_string(operands) + " given"));
    return run_info(line);
}

}  // namespace

}  // namespace seedbank::tools

int main(int argc, char **argv)
{
    // program_main receives the description and run_fieldmap, and its result becomes the process's
    // exit status.
    return seedbank::program_main(seedbank::tools::fieldmap_program, argc, argv, seedbank::tools::run_fieldmap);
}
