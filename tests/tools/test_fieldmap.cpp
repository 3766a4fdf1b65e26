// The raster tool: rasters made with GDAL itself become seed maps where they
// lay, seed maps go back to GeoTIFF and again to the same map, and what it
// refuses leaves the directory as it was with one exact message.
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <gtest/gtest.h>

#include "fixture_maps.h"
#include "program_run.h"
#include "refusal_cases.h"

// The rasters below name only what differs from the default raster; the
// members left out keep their default initializers, which is what this
// warning of GCC 12 misses.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using transform = std::array<double, 6>;

// A raster made by GDAL: value(i, j) at column i, row j.
struct raster_recipe {
    // The defaults give a 4 x 3 byte raster whose cell at column i, row j holds i + 10 * j, so 0
    // to 23; each case names only the members it changes.
    GDALDataType type = GDT_Byte;
    int width = 4, height = 3;
    std::function<double(int, int)> value = [](int i, int j) { return i + 10 * j; };
    // GDAL's geotransform order is x origin, column step, row rotation, y origin, column rotation,
    // row step: 10 m cells, north-up because the row step is negative, upper left corner at
    // 500000, 5600030.
    std::optional<transform> place = transform{500000, 10, 0, 5600030, 0, -10};
    int epsg = 25832;  // 0: no coordinate system
    // Left empty, the band gets no no-data value at all.
    std::optional<double> nodata;
};

// Writes the recipe as a one-band GeoTIFF; a geotransform and a coordinate system are set only
// when the recipe has them, so fixtures can lack either.
void make_raster(const std::string &path, const raster_recipe &recipe)
{
    // Registers GDAL's drivers; without it the GTiff driver lookup finds nothing.
    GDALAllRegister();
    GDALDatasetH made = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), recipe.width, recipe.height, 1, recipe.type,
                                   nullptr);
    // A fatal assertion here returns from make_raster only; the calling test goes on with the
    // failure recorded.
    ASSERT_NE(made, nullptr) << path;
    if (recipe.place) {
        transform t = *recipe.place;
        GDALSetGeoTransform(made, t.data());
    }
    if (recipe.epsg != 0) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, recipe.epsg);
        GDALSetSpatialRef(made, srs);
        // Releases the reference taken by OSRNewSpatialReference once the dataset has been given
        // the system.
        OSRRelease(srs);
    }
    GDALRasterBandH band = GDALGetRasterBand(made, 1);
    if (recipe.nodata)
        GDALSetRasterNoDataValue(band, *recipe.nodata);
    // Each row is built as doubles and written as GDT_Float64; GDAL converts to the band's type,
    // so fractions, negatives and values beyond 255 reach Float32, Int16 and UInt16 bands as the
    // cases need.
    std::vector<double> row(static_cast<std::size_t>(recipe.width));
    for (int j = 0; j < recipe.height; ++j) {
        for (int i = 0; i < recipe.width; ++i)
            row[static_cast<std::size_t>(i)] = recipe.value(i, j);
        // Writes a window one row high at row j; pixel and line spacing 0 mean the buffer is
        // packed.
        ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, j, recipe.width, 1, row.data(), recipe.width, 1, GDT_Float64, 0, 0),
                  CE_None);
    }
    // Closing flushes the GeoTIFF to disk, which must happen before fieldmap reads it.
    GDALClose(made);
}

// An ESRI ASCII grid: 3 x 2 values, the lower left corner at (1000, 2000),
// cells of 5, -1 the no-data value.
const char ascii_grid[] = "ncols 3\nnrows 2\nxllcorner 1000\nyllcorner 2000\ncellsize 5\nNODATA_value -1\n"
                          "4 -1 6\n7 8 255\n";

// What GDAL finds in a file: no place when it reports no geotransform, an empty wkt when it has no
// coordinate system.
struct opened_raster {
    std::optional<transform> place;
    std::string wkt;
};

// The transform and coordinate system GDAL reads for `path`.
opened_raster open_with_gdal(const std::string &path)
{
    GDALAllRegister();
    GDALDatasetH data = GDALOpen(path.c_str(), GA_ReadOnly);
    // EXPECT rather than ASSERT: a file GDAL cannot open is recorded as a failure and yields an
    // empty result, which the callers' comparisons then also flag.
    EXPECT_NE(data, nullptr) << path;
    opened_raster found;
    if (data == nullptr)
        return found;
    transform t{};
    // GDAL reports a failure here when the file carries no geotransform, which leaves place empty.
    if (GDALGetGeoTransform(data, t.data()) == CE_None)
        found.place = t;
    if (OGRSpatialReferenceH srs = GDALGetSpatialRef(data); srs != nullptr) {
        char *wkt = nullptr;
        // The WKT text is allocated by GDAL and freed with CPLFree once copied into found.
        OSRExportToWkt(srs, &wkt);
        found.wkt = wkt;
        CPLFree(wkt);
    }
    GDALClose(data);
    return found;
}

// Runs the tool with dir as working directory, so every relative name in the arguments means a
// file in dir.
program_result fieldmap(const scratch_directory &dir, const std::vector<std::string> &arguments)
{
    return run_program(FIELDMAP_EXE, arguments, dir.path());
}

// Success is exit status 0 with nothing at all on standard output or error, so any stray GDAL
// warning fails it.
void expect_success(const program_result &run)
{
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

// One import: the raster to make, the options, and the seed count expected in each raster cell.
struct import_case {
    const char *what;
    raster_recipe raster;
    std::vector<std::string> options;
    std::function<int(int, int)> count;  // the cell of raster column i, row j
    bool ascii = false;                  // the raster is ascii_grid instead
};

// The table the land-cover cases read, as cover.tsv.
const char cover_table[] = "# land cover\n\n311 40   # arable land\n1000\t0\n";

void PrintTo(const import_case &c, std::ostream *out)
{
    *out << c.what;
}

class FieldmapImport : public ::testing::TestWithParam<import_case> {};

TEST_P(FieldmapImport, PutsEachValueOnItsCellWhereTheRasterLay)
{
    const import_case &c = GetParam();
    scratch_directory dir;
    // The extension picks the raster's format, GeoTIFF or the ESRI ASCII grid, which is 3 x 2.
    const std::string raster = c.ascii ? "r.asc" : "r.tif";
    write_file(dir / "cover.tsv", cover_table);
    if (c.ascii)
        write_file(dir / raster, ascii_grid);
    else
        make_raster(dir / raster, c.raster);
    std::vector<std::string> arguments = c.options;
    // Here the options come before the command word.
    arguments.insert(arguments.end(), {"import", raster, "m.png"});
    expect_success(fieldmap(dir, arguments));
    // Opening a raster can make GDAL write a .aux.xml file beside it; the tool must leave the
    // input's directory without one.
    EXPECT_FALSE(file_exists(dir / (raster + ".aux.xml"))) << "GDAL left a file of its own";

    const int width = c.ascii ? 3 : c.raster.width;
    const int height = c.ascii ? 2 : c.raster.height;
    const decoded_image map = decode_png_file(dir / "m.png");
    // The map is a paletted PNG, one pixel wider and taller than the raster, whose palette maps
    // each index k to grey k.
    ASSERT_FALSE(map.true_colour);
    ASSERT_EQ(map.width, width + 1);
    ASSERT_EQ(map.height, height + 1);
    ASSERT_EQ(map.red.size(), 256u);
    for (int k = 0; k < 256; ++k)
        ASSERT_TRUE(map.red[k] == k && map.green[k] == k && map.blue[k] == k) << "palette entry " << k;
    // Every wrong pixel is counted but only the first five are reported, so the 4999 x 4999 case
    // cannot flood the output.
    long wrong = 0;
    for (int y = 0; y <= height; ++y)
        for (int x = 0; x <= width; ++x) {
            // Row 0 and column 0 of the map hold no cell and must be 0; raster cell (i, j) is
            // pixel (i + 1, j + 1).
            const int expected = x == 0 || y == 0 ? 0 : c.count(x - 1, y - 1);
            if (map.at(x, y) != expected && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") holds " << map.at(x, y) << ", not " << expected;
        }
    EXPECT_EQ(wrong, 0);

    // GDAL opens the map with cell (i + 1, j + 1) on column i, row j.
    const opened_raster source = open_with_gdal(dir / raster);
    const opened_raster placed = open_with_gdal(dir / "m.png");
    ASSERT_EQ(source.place.has_value(), placed.place.has_value());
    // The map gets a sidecar exactly when the raster has a geotransform; the ascii grid has one
    // from its corner and cell size, though no coordinate system.
    EXPECT_EQ(file_exists(dir / "m.png.aux.xml"), source.place.has_value());
    if (source.place) {
        const transform &t = *source.place;
        const transform &p = *placed.place;
        // Compares the corners of the first and last cell: the map's origin lies one cell further
        // up and left, so with the default transform p[0] must be 500000 - 10 = 499990 and p[3]
        // 5600030 + 10 = 5600040.
        for (const auto &[i, j] : {std::pair{0, 0}, std::pair{width - 1, height - 1}}) {
            EXPECT_DOUBLE_EQ(p[0] + (i + 1) * p[1], t[0] + i * t[1]);
            EXPECT_DOUBLE_EQ(p[3] + (j + 1) * p[5], t[3] + j * t[5]);
        }
        // Coordinate systems must match as WKT text; for the ascii grid both are empty.
        EXPECT_EQ(placed.wkt, source.wkt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rasters, FieldmapImport,
    ::testing::Values(
        import_case{"geotiff_of_bytes", {}, {}, [](int i, int j) { return i + 10 * j; }},
        import_case{"uint16_up_to_255",
                    {.type = GDT_UInt16, .width = 16, .height = 16, .value = [](int i, int j) { return i + 16 * j; }},
                    {},
                    [](int i, int j) { return i + 16 * j; }},
        import_case{"float32_whole", {.type = GDT_Float32}, {}, [](int i, int j) { return i + 10 * j; }},
        import_case{"float32_fractions_scaled",
                    {.type = GDT_Float32, .value = [](int i, int j) { return 0.25 * (i + 10 * j) + 0.05; }},
                    {"--scale", "4"},
                    [](int i, int j) { return i + 10 * j; }},
        import_case{"scale_rounds_half_away_from_zero_and_clamps",
                    {.type = GDT_Float32, .value = [](int i, int) { return i == 0 ? 0.25 : i == 1 ? -2 : 200; }},
                    {"--scale", "2", "--clamp"},
                    [](int i, int) { return i == 0 ? 1 : i == 1 ? 0 : 255; }},
        import_case{"int16_clamped",
                    {.type = GDT_Int16, .value = [](int i, int) { return i == 0 ? -5 : 300 * i; }},
                    {"--clamp"},
                    [](int i, int) { return i == 0 ? 0 : 255; }},
        import_case{"classes_of_land_cover",
                    {.type = GDT_UInt16, .value = [](int i, int) { return i % 2 == 0 ? 311 : 1000; }},
                    {"--classes", "cover.tsv"},
                    [](int i, int) { return i % 2 == 0 ? 40 : 0; }},
        import_case{"nodata_cells_hold_0",
                    {.value = [](int i, int j) { return i == j ? 3 : 9; }, .nodata = 3.0},
                    {},
                    [](int i, int j) { return i == j ? 0 : 9; }},
        import_case{"nodata_as",
                    {.type = GDT_Float32, .value = [](int i, int) { return i == 2 ? -9999 : 1; }, .nodata = -9999.0},
                    {"--nodata-as", "7"},
                    [](int i, int) { return i == 2 ? 7 : 1; }},
        import_case{"ascii_grid_without_coordinate_system",
                    {},
                    {},
                    [](int i, int j) { return j == 0 ? (i == 1 ? 0 : 4 + i) : (i == 2 ? 255 : 7 + i); },
                    true},
        import_case{"geographic_coordinates",
                    {.place = transform{5.9, 0.008333333333333333, 0, 47.3, 0, -0.008333333333333333}, .epsg = 4326},
                    {},
                    [](int i, int j) { return i + 10 * j; }},
        import_case{"no_georeference", {.place = std::nullopt, .epsg = 0}, {}, [](int i, int j) { return i + 10 * j; }},
        import_case{"band_named",
                    {},
                    {"--band", "1"},
                    [](int i, int j) { return i + 10 * j; }},
        import_case{"largest_raster_4999_square",
                    {.width = 4999, .height = 4999, .value = [](int i, int j) { return (i * 7 + j) % 256; }},
                    {},
                    [](int i, int j) { return (i * 7 + j) % 256; }}),
    [](const auto &instance) { return std::string(instance.param.what); });

// A refusal and the files it needs; make plants them in the fresh directory before the tool runs.
struct refusal_setup {
    refusal_case refusal;
    std::function<void(const scratch_directory &)> make;
    bool gdal_reason = false;  // the message's reason is GDAL's own: only the start is checked
};

void PrintTo(const refusal_setup &c, std::ostream *out)
{
    *out << c.refusal.name;
}

// The usage text is what fieldmap prints on standard error when given no arguments; the
// function-local static runs it once, on first use, and keeps it for every case.
const std::string &usage_text()
{
    static const std::string err = [] {
        scratch_directory dir;
        return run_program(FIELDMAP_EXE, {}, dir.path()).err;
    }();
    return err;
}

class FieldmapRefusal : public ::testing::TestWithParam<refusal_setup> {};

TEST_P(FieldmapRefusal, WritesNothingAndSaysWhy)
{
    const refusal_setup &c = GetParam();
    scratch_directory dir;
    c.make(dir);
    if (!c.gdal_reason) {
        // Cases with a fixed, whole message go through the shared refusal check, given the usage
        // text.
        expect_refused(FIELDMAP_EXE, c.refusal, usage_text(), dir.path());
        return;
    }
    // The snapshot is taken after make has planted the files, so only changes made by the run
    // itself count.
    const auto before = snapshot(dir.path());
    const program_result run = fieldmap(dir, c.refusal.arguments);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    // rfind from position 0 only matches at the start: the fixed part must begin the message, and
    // GDAL's own reason follows it.
    EXPECT_EQ(run.err.rfind(c.refusal.message, 0), 0u) << run.err;
    // One line only: GDAL's error must arrive inside fieldmap's message, not be printed separately
    // by GDAL.
    EXPECT_EQ(lines_of(run.err).size(), 1u) << "GDAL printed a message of its own: " << run.err;
    // No output file, no partial map and no GDAL sidecar may appear.
    EXPECT_TRUE(snapshot(dir.path()) == before) << "the run created or changed a file";
}

void with_raster(const scratch_directory &dir, const raster_recipe &recipe)
{
    make_raster(dir / "r.tif", recipe);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, FieldmapRefusal,
    ::testing::Values(
        refusal_setup{{"fractions_without_scale",
                       {"import", "r.tif", "m.png"},
                       "fieldmap: r.tif: raster column 1, row 0 (cell 2, 1) holds 0.5, not a whole number of seeds: "
                       "--scale or --classes maps such values",
                       false},
                      [](const scratch_directory &d) {
                          // Column 1 holds 1 * 0.5 = 0.5, the first fraction in row order; the
                          // message's cell (2, 1) is the map pixel, one past the raster's column
                          // and row.
                          with_raster(d, {.type = GDT_Float32, .value = [](int i, int) { return i * 0.5; }});
                      }},
        refusal_setup{{"beyond_255",
                       {"import", "r.tif", "m.png"},
                       "fieldmap: r.tif: raster column 3, row 2 (cell 4, 3) holds 300, not a seed count 0..255: "
                       "--clamp, --scale or --classes maps such values",
                       false},
                      [](const scratch_directory &d) {
                          // In the 4 x 3 raster only column 3, row 2 has i + j = 5, the very last
                          // cell; every other cell holds 1.
                          with_raster(d, {.type = GDT_UInt16, .value = [](int i, int j) { return i + j == 5 ? 300 : 1; }});
                      }},
        refusal_setup{{"negative",
                       {"import", "r.tif", "m.png"},
                       "fieldmap: r.tif: raster column 1, row 0 (cell 2, 1) holds -1, not a seed count 0..255: "
                       "--clamp, --scale or --classes maps such values",
                       false},
                      [](const scratch_directory &d) {
                          // Both column 1, row 0 and column 0, row 1 hold -1; the message names
                          // the first in row order, row 0 before row 1.
                          with_raster(d, {.type = GDT_Int16, .value = [](int i, int j) { return i + j == 1 ? -i - j : 0; }});
                      }},
        refusal_setup{{"scaled_beyond_255",
                       {"import", "--scale", "100", "r.tif", "m.png"},
                       "fieldmap: r.tif: raster column 0, row 0 (cell 1, 1) holds 2.6, which --scale 100 makes 260, not "
                       "a seed count 0..255: --clamp keeps counts within it",
                       false},
                      [](const scratch_directory &d) {
                          // Every cell is 2.6, and 2.6 * 100 = 260 > 255, so the first cell,
                          // column 0, row 0, is named.
                          with_raster(d, {.type = GDT_Float32, .value = [](int, int) { return 2.6; }});
                      }},
        refusal_setup{{"value_not_in_table",
                       {"import", "--classes", "cover.tsv", "r.tif", "m.png"},
                       "fieldmap: r.tif: raster column 2, row 0 (cell 3, 1) holds 12, which cover.tsv does not list",
                       false},
                      [](const scratch_directory &d) {
                          write_file(d / "cover.tsv", cover_table);
                          // cover.tsv lists 311 and 1000, so only the 12 in column 2 is unlisted.
                          with_raster(d, {.type = GDT_UInt16, .value = [](int i, int) { return i == 2 ? 12 : 311; }});
                      }},
        refusal_setup{{"malformed_table",
                       {"import", "--classes", "cover.tsv", "r.tif", "m.png"},
                       "fieldmap: cover.tsv:3: not a line of a raster value and a seed count 0..255: '21 256'",
                       false},
                      [](const scratch_directory &d) {
                          write_file(d / "cover.tsv", "# cover\n311 40\n21 256\n");
                          with_raster(d, {});
                      }},
        refusal_setup{{"value_listed_twice",
                       {"import", "--classes", "cover.tsv", "r.tif", "m.png"},
                       "fieldmap: cover.tsv:2: the value 311 is listed twice",
                       false},
                      [](const scratch_directory &d) {
                          write_file(d / "cover.tsv", "311 40\n311.0 3\n");
                          with_raster(d, {});
                      }},
        refusal_setup{{"wider_than_the_field",
                       {"import", "r.tif", "m.png"},
                       "fieldmap: r.tif: is 5000 x 10 cells, more than the field's 4999 x 4999: crop it "
                       "(gdal_translate -srcwin) or aggregate it (gdalwarp -tr) first",
                       false},
                      [](const scratch_directory &d) { with_raster(d, {.width = 5000, .height = 10}); }},
        refusal_setup{{"rotated",
                       {"import", "r.tif", "m.png"},
                       "fieldmap: r.tif: its georeference turns or shears the grid: warp it north-up first (gdalwarp)",
                       false},
                      [](const scratch_directory &d) {
                          // The rotation terms 2 and 1 are nonzero, so the grid is not north-up.
                          with_raster(d, {.place = transform{500000, 10, 2, 5600030, 1, -10}});
                      }},
        refusal_setup{{"no_such_band",
                       {"import", "--band", "2", "r.tif", "m.png"},
                       "fieldmap: r.tif: has 1 band, no band 2",
                       false},
                      [](const scratch_directory &d) { with_raster(d, {}); }},
        refusal_setup{{"classes_with_scale",
                       {"import", "--classes", "c.tsv", "--scale", "2", "r.tif", "m.png"},
                       "fieldmap: --classes maps every value: it goes with neither --scale nor --clamp",
                       true},
                      [](const scratch_directory &) {}},
        refusal_setup{{"option_of_another_command",
                       {"export", "--scale", "2", "m.png", "o.tif"},
                       "fieldmap: --scale applies to import only",
                       true},
                      [](const scratch_directory &) {}},
        refusal_setup{{"unknown_command",
                       {"convert", "a", "b"},
                       "fieldmap: the command is import, export or info, not 'convert'",
                       true},
                      [](const scratch_directory &) {}},
        refusal_setup{{"map_of_no_cell",
                       {"export", "m.png", "o.tif"},
                       "fieldmap: m.png: is 1 x 4 pixels: it holds no cell",
                       false},
                      [](const scratch_directory &d) {
                          // A map 1 pixel wide has only its column 0, which holds no cell.
                          write_seed_map_file(d / "m.png", 1, 4, [](int, int) { return 0; });
                      }},
        refusal_setup{{"like_without_georeference",
                       {"export", "--like", "o.png", "m.png", "o.tif"},
                       "fieldmap: o.png: carries no georeference: o.png.aux.xml places it nowhere",
                       false},
                      [](const scratch_directory &d) {
                          write_seed_map_file(d / "m.png", 3, 3, [](int, int) { return 1; });
                          // o.png, like m.png, is written without a .aux.xml sidecar, so --like
                          // finds no placement to copy from it.
                          write_seed_map_file(d / "o.png", 3, 3, [](int, int) { return 1; });
                      }},
        refusal_setup{{"output_names_the_input",
                       {"import", "r.tif", "r.tif"},
                       "fieldmap: r.tif: is the input r.tif: an output may not replace what the run reads",
                       false},
                      [](const scratch_directory &d) { with_raster(d, {}); }},
        // GDAL's own reasons, caught and printed on the one line.
        refusal_setup{{"missing_file", {"import", "none.tif", "m.png"}, "fieldmap: none.tif: No such file or directory", false},
                      [](const scratch_directory &) {}},
        refusal_setup{{"not_a_raster", {"import", "notes.txt", "m.png"}, "fieldmap: notes.txt: ", false},
                      [](const scratch_directory &d) { write_file(d / "notes.txt", "no raster here\n"); },
                      true},
        refusal_setup{{"corrupt_header", {"import", "bad.tif", "m.png"}, "fieldmap: bad.tif: ", false},
                      [](const scratch_directory &d) { write_file(d / "bad.tif", std::string("II*\0garbage!", 12)); },
                      true},
        refusal_setup{{"truncated_pixels", {"import", "r.tif", "m.png"}, "fieldmap: r.tif: ", false},
                      [](const scratch_directory &d) {
                          with_raster(d, {.width = 300, .height = 300});
                          // Keeps the first 2000 bytes of a file of 90000 pixels, so GDAL cannot
                          // read it whole; only the message's start is fixed.
                          write_file(d / "r.tif", read_file(d / "r.tif").substr(0, 2000));
                      },
                      true}),
    [](const auto &instance) { return std::string(instance.param.refusal.name); });

// Import, export and import again: the same map and sidecar, byte for byte,
// and a GeoTIFF that is tiled, DEFLATE-compressed and alone in its place.
class FieldmapRoundTrip : public ::testing::TestWithParam<raster_recipe> {};

TEST_P(FieldmapRoundTrip, GivesTheMapAndItsSidecarBack)
{
    scratch_directory dir;
    make_raster(dir / "r.tif", GetParam());
    expect_success(fieldmap(dir, {"import", "r.tif", "m.png"}));
    expect_success(fieldmap(dir, {"export", "m.png", "out.tif"}));
    // The GeoTIFF carries its georeference inside, so no .aux.xml may appear beside it; importing
    // it again must rebuild the map and its sidecar byte for byte.
    EXPECT_FALSE(file_exists(dir / "out.tif.aux.xml"));
    expect_success(fieldmap(dir, {"import", "out.tif", "back.png"}));
    EXPECT_EQ(read_file(dir / "back.png"), read_file(dir / "m.png"));
    EXPECT_EQ(file_exists(dir / "back.png.aux.xml"), file_exists(dir / "m.png.aux.xml"));
    if (file_exists(dir / "m.png.aux.xml")) {
        EXPECT_EQ(read_file(dir / "back.png.aux.xml"), read_file(dir / "m.png.aux.xml"));
    }

    GDALAllRegister();
    GDALDatasetH out = GDALOpen((dir / "out.tif").c_str(), GA_ReadOnly);
    ASSERT_NE(out, nullptr);
    // The GeoTIFF has the raster's own size: the map's extra row and column are dropped on export.
    EXPECT_EQ(GDALGetRasterXSize(out), GetParam().width);
    EXPECT_EQ(GDALGetRasterYSize(out), GetParam().height);
    GDALRasterBandH band = GDALGetRasterBand(out, 1);
    EXPECT_EQ(GDALGetRasterDataType(band), GDT_Byte);
    int block_x = 0, block_y = 0;
    GDALGetBlockSize(band, &block_x, &block_y);
    // 256 x 256 blocks show the GeoTIFF is tiled rather than stored in strips.
    EXPECT_EQ(block_x, 256);
    EXPECT_EQ(block_y, 256);
    // GDAL reports compression in the IMAGE_STRUCTURE metadata domain.
    const char *compression = GDALGetMetadataItem(out, "COMPRESSION", "IMAGE_STRUCTURE");
    EXPECT_STREQ(compression, "DEFLATE");
    GDALClose(out);
    const opened_raster source = open_with_gdal(dir / "r.tif");
    const opened_raster exported = open_with_gdal(dir / "out.tif");
    // The one-cell shift of the map is undone: the export lands where the original raster lay.
    EXPECT_EQ(exported.place, source.place);
    EXPECT_EQ(exported.wkt, source.wkt);
}

// The 300 x 270 raster is larger than one 256 x 256 tile both ways, so export spans several tiles;
// the last recipe has no georeference at all.
INSTANTIATE_TEST_SUITE_P(Rasters, FieldmapRoundTrip,
                         ::testing::Values(raster_recipe{},
                                           raster_recipe{.width = 300, .height = 270,
                                                       .value = [](int i, int j) { return (i * j) % 256; },
                                                       .place = transform{5.9, 0.008333333333333333, 0, 47.3, 0,
                                                                          -0.008333333333333333},
                                                       .epsg = 4326},
                                           raster_recipe{.place = std::nullopt, .epsg = 0}));

// A map without sidecar is placed like the map --like names.
TEST(FieldmapExport, PlacesAMapWithoutSidecarLikeAnother)
{
    scratch_directory dir;
    make_raster(dir / "r.tif", {});
    expect_success(fieldmap(dir, {"import", "r.tif", "placed.png"}));
    // 5 x 4 pixels are 4 x 3 cells, the shape of r.tif; bare.png has no sidecar of its own.
    write_seed_map_file(dir / "bare.png", 5, 4, [](int x, int y) { return x * y; });
    // --like placed.png lends the placement from placed.png's sidecar; here the option follows the
    // input name.
    expect_success(fieldmap(dir, {"export", "bare.png", "--like", "placed.png", "out.tif"}));
    const opened_raster source = open_with_gdal(dir / "r.tif");
    const opened_raster exported = open_with_gdal(dir / "out.tif");
    EXPECT_EQ(exported.place, source.place);
    EXPECT_EQ(exported.wkt, source.wkt);
}

// A sidecar left by an earlier file would misplace the new one: import of a
// raster without georeference and export both replace it by a neutral one.
TEST(FieldmapSidecar, AStaleSidecarIsReplacedByOneThatPlacesNothing)
{
    scratch_directory dir;
    make_raster(dir / "r.tif", {});
    make_raster(dir / "bare.tif", {.place = std::nullopt, .epsg = 0});
    expect_success(fieldmap(dir, {"import", "r.tif", "m.png"}));
    // Plants a georeferenced sidecar as out.tif.aux.xml before out.tif exists, as if left by an
    // earlier file.
    write_file(dir / "out.tif.aux.xml", read_file(dir / "m.png.aux.xml"));
    expect_success(fieldmap(dir, {"import", "bare.tif", "m.png"}));
    // Importing a raster without georeference still writes a sidecar, one placing nothing, so the
    // georeferenced one from the first import no longer applies.
    EXPECT_EQ(read_file(dir / "m.png.aux.xml"), "<PAMDataset>\n</PAMDataset>\n");
    EXPECT_FALSE(open_with_gdal(dir / "m.png").place.has_value());
    expect_success(fieldmap(dir, {"export", "m.png", "out.tif"}));
    // Export likewise replaces the stale sidecar, so GDAL finds no transform for out.tif.
    EXPECT_EQ(read_file(dir / "out.tif.aux.xml"), "<PAMDataset>\n</PAMDataset>\n");
    EXPECT_FALSE(open_with_gdal(dir / "out.tif").place.has_value());
}

// Another GIS reader (rasterio) puts an occupied cell where the raster's
// value lay, in the map and in the exported GeoTIFF.
TEST(FieldmapPlacement, RasterioFindsTheCellWhereTheRasterValueLay)
{
    scratch_directory dir;
    // The only nonzero value, 9, is at column 4, row 2 of a 6 x 5 raster.
    make_raster(dir / "r.tif", {.width = 6, .height = 5, .value = [](int i, int j) { return i == 4 && j == 2 ? 9 : 0; }});
    expect_success(fieldmap(dir, {"import", "r.tif", "m.png"}));
    expect_success(fieldmap(dir, {"export", "m.png", "out.tif"}));
    // rasterio indexes [row, col] and xy gives the cell's centre: in r.tif 500000 + 4.5 * 10 =
    // 500045 and 5600030 - 2.5 * 10 = 5600005; in the map the cell is row 3, column 5 and the
    // origin one cell further out, so 499990 + 5.5 * 10 and 5600040 - 3.5 * 10 give the same
    // point.
    const std::string script = "import sys, rasterio\n"
                               "for path, row, col in (('r.tif', 2, 4), ('out.tif', 2, 4), ('m.png', 3, 5)):\n"
                               "    with rasterio.open(path) as d:\n"
                               "        print(path, d.read(1)[row, col], '%r %r' % d.xy(row, col))\n";
    // Needs python3 with rasterio at /usr/bin/python3.
    const program_result run = run_program("/usr/bin/python3", {"-c", script}, dir.path());
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, "r.tif 9 500045.0 5600005.0\n"
                       "out.tif 9 500045.0 5600005.0\n"
                       "m.png 9 500045.0 5600005.0\n");
}

// The information lines, byte for byte.
TEST(FieldmapInfo, PrintsSizeSeedsAndGeoreference)
{
    scratch_directory dir;
    // Column 1 is 0 and the rest 10 * j + i: row sums 5, 35 and 65 give 105 seeds, the largest is
    // 23, and zeros in column 1 and at column 0, row 0 leave 8 of 12 cells occupied.
    make_raster(dir / "r.tif", {.width = 4, .height = 3, .value = [](int i, int j) { return i == 1 ? 0 : 10 * j + i; }});
    expect_success(fieldmap(dir, {"import", "r.tif", "m.png"}));
    program_result run = fieldmap(dir, {"info", "m.png"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // Origin and cell size are the raster's own, 500000, 5600030 and 10, -10, not the map's
    // sidecar values shifted by one cell.
    EXPECT_EQ(run.out, "size: 5 x 4 pixels, 4 x 3 cells\n"
                       "seeds: 105\n"
                       "largest count: 23\n"
                       "occupied cells: 8\n"
                       "origin: 500000, 5600030\n"
                       "cell size: 10, -10\n"
                       "coordinate system: ETRS89 / UTM zone 32N\n");
    EXPECT_EQ(run.err, "");

    // Row and column 0 hold no cell: their pixels are not counted.
    write_seed_map_file(dir / "bare.png", 3, 2, [](int x, int y) { return x == 0 || y == 0 ? 200 : 5; });
    // 3 x 2 pixels are 2 x 1 cells; the 200s in row and column 0 are skipped, leaving two cells of
    // 5: 10 seeds, largest 5.
    run = fieldmap(dir, {"info", "bare.png"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // Without a sidecar, origin, cell size and coordinate system read none.
    EXPECT_EQ(run.out, "size: 3 x 2 pixels, 2 x 1 cells\n"
                       "seeds: 10\n"
                       "largest count: 5\n"
                       "occupied cells: 2\n"
                       "origin: none\n"
                       "cell size: none\n"
                       "coordinate system: none\n");
}

}  // namespace
