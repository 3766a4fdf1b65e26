// The sidecar that carries a seed map's georeference: written the same way
// every time, read back exactly, foreign descriptions read as far as they
// place the map, and anything else refused with its reason.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "georeference.h"
#include "program_run.h"

using namespace seedbank;

namespace {

// A map of 10-unit pixels with its upper-left corner at 500000, 5600010, in GDAL's geotransform
// order: origin x, pixel width, row rotation, origin y, column rotation, and a negative pixel
// height; "1,2" is the axis mapping that ends up in the SRS attribute.
georeference utm_place()
{
    return georeference{{500000.0, 10.0, 0.0, 5600010.0, 0.0, -10.0},
                        "PROJCS[\"ETRS89 / UTM zone 32N\",AUTHORITY[\"EPSG\",\"25832\"]]",
                        "1,2"};
}

TEST(Sidecar, IsWrittenInOneFormAndReadBackExactly)
{
    // The written form is fixed to the byte: numbers in their shortest exact spelling, 500000
    // rather than 5e+05, separated by comma and space, fields in this order.
    EXPECT_EQ(sidecar_text(utm_place()),
              "<PAMDataset>\n"
              "  <SRS dataAxisToSRSAxisMapping=\"1,2\">PROJCS[\"ETRS89 / UTM zone 32N\",AUTHORITY[\"EPSG\",\"25832\"]]"
              "</SRS>\n"
              "  <GeoTransform>500000, 10, 0, 5600010, 0, -10</GeoTransform>\n"
              "</PAMDataset>\n");
    // Numbers that need all their digits, and text that needs escaping.
    const georeference awkward{{0.1, 1.0 / 3.0, 0.0, -1e-300, 0.0, -std::numeric_limits<double>::max()},
                               "LOCAL_CS[\"a < b & \"c\"\"]",
                               ""};
    // Each value must come back equal: 1/3 and the largest double survive only if every
    // significant digit is written, the quotes, < and & only if escaped and decoded again, and
    // even a default georeference, with empty SRS and mapping, reads back as placed rather than as
    // none.
    for (const georeference &place : {utm_place(), awkward, georeference{}}) {
        // An error means the text was refused; inside a success, an empty optional means the text
        // was read but places nothing.
        const outcome<std::optional<georeference>> read = parse_sidecar(sidecar_text(place));
        ASSERT_TRUE(read.ok()) << read.error().reason;
        ASSERT_TRUE(read.value().has_value());
        EXPECT_EQ(*read.value(), place);
    }
}

TEST(Sidecar, ShiftMovesTheOriginByWholePixels)
{
    // Moving by -1, -1 pixels takes the origin one pixel west and one north: x 500000 + (-1 × 10)
    // = 499990, y 5600010 + (-1 × -10) = 5600020; moving back by 1, 1 must restore the first place
    // exactly.
    const georeference moved = shifted(utm_place(), -1, -1);
    EXPECT_EQ(moved.transform[0], 499990.0);
    EXPECT_EQ(moved.transform[3], 5600020.0);
    EXPECT_EQ(shifted(moved, 1, 1), utm_place());
    EXPECT_FALSE(is_rotated(utm_place()));
    // A nonzero rotation term, here 0.5 at index 2, makes the place count as rotated.
    EXPECT_TRUE(is_rotated(georeference{{0, 1, 0.5, 0, 0, -1}, "", ""}));
}

struct parse_case {
    const char *name;
    std::string text;
    bool placed;         // holds a transform
    std::string reason;  // empty: read; otherwise the refusal
};

void PrintTo(const parse_case &c, std::ostream *out)
{
    *out << c.name;
}

class SidecarParse : public ::testing::TestWithParam<parse_case> {};

TEST_P(SidecarParse, ReadsOrRefuses)
{
    const parse_case &c = GetParam();
    const outcome<std::optional<georeference>> read = parse_sidecar(c.text);
    // A non-empty reason means the text must be refused with exactly that message; otherwise it
    // must be read, placed or not as the case says, and each placed case has a pixel width of 10.
    if (!c.reason.empty()) {
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().reason, c.reason);
        return;
    }
    ASSERT_TRUE(read.ok()) << read.error().reason;
    EXPECT_EQ(read.value().has_value(), c.placed);
    if (c.placed) {
        EXPECT_EQ(read.value()->transform[1], 10.0);
    }
}

// Each case's name becomes its test name, so names must be unique and valid identifiers.
// foreign_with_statistics is read although a band holds a bogus GeoTransform: only the
// dataset-level transform counts, while two at that level are refused. Numeric references, &amp;
// and &lt; are decoded; &nbsp;, not an XML predefined entity, is refused. A transform that is not
// exactly six finite numbers is refused, with its text quoted.
INSTANTIATE_TEST_SUITE_P(
    Texts, SidecarParse,
    ::testing::Values(
        parse_case{"neutral", std::string(neutral_sidecar_text()), false, ""},
        parse_case{"self_closed_root", "<PAMDataset/>", false, ""},
        // What GIS software writes after computing statistics: a band with
        // metadata, a declaration, comments, the transform in its notation.
        parse_case{"foreign_with_statistics",
                   "<?xml version=\"1.0\"?>\n<!-- written elsewhere -->\n<PAMDataset>\n"
                   "  <GeoTransform>  5.0000000000000000e+05,  1.0000000000000000e+01,  0.0000000000000000e+00,"
                   "  5.6000100000000000e+06,  0.0000000000000000e+00, -1.0000000000000000e+01</GeoTransform>\n"
                   "  <PAMRasterBand band=\"1\"><Metadata><MDI key=\"STATISTICS_MAXIMUM\">7</MDI></Metadata>"
                   "<GeoTransform>bogus</GeoTransform></PAMRasterBand>\n</PAMDataset>\n",
                   true, ""},
        parse_case{"only_statistics", "<PAMDataset><Metadata><MDI key='a'>1</MDI></Metadata></PAMDataset>", false,
                   ""},
        parse_case{"references", "<PAMDataset><SRS>&#x41;&#66;&amp;&lt;</SRS><GeoTransform>1,10,0,0,0,-1</GeoTransform>"
                                 "</PAMDataset>",
                   true, ""},
        parse_case{"empty_file", "", false, "is not a dataset description: no <PAMDataset> element"},
        parse_case{"png_bytes", "\x89PNG\r\n\x1a\n", false, "is not a dataset description: no <PAMDataset> element"},
        parse_case{"other_root", "<VRTDataset></VRTDataset>", false,
                   "is not a dataset description: no <PAMDataset> element"},
        parse_case{"five_numbers", "<PAMDataset><GeoTransform>1,2,3,4,5</GeoTransform></PAMDataset>", false,
                   "its transform is not six numbers: '1,2,3,4,5'"},
        parse_case{"seven_numbers", "<PAMDataset><GeoTransform>1,2,3,4,5,6,7</GeoTransform></PAMDataset>", false,
                   "its transform is not six numbers: '1,2,3,4,5,6,7'"},
        parse_case{"not_finite", "<PAMDataset><GeoTransform>1,nan,0,4,0,6</GeoTransform></PAMDataset>", false,
                   "its transform is not six numbers: '1,nan,0,4,0,6'"},
        parse_case{"empty_number", "<PAMDataset><GeoTransform>1,,0,4,0,6</GeoTransform></PAMDataset>", false,
                   "its transform is not six numbers: '1,,0,4,0,6'"},
        parse_case{"two_transforms",
                   "<PAMDataset><GeoTransform>1,2,0,4,0,6</GeoTransform><GeoTransform>1,2,0,4,0,6</GeoTransform>"
                   "</PAMDataset>",
                   false, "holds two transforms"},
        parse_case{"unclosed", "<PAMDataset><GeoTransform>1,2,0,4,0,6</GeoTransform>", false,
                   "is not a dataset description: <PAMDataset> is not closed"},
        parse_case{"crossed", "<PAMDataset><SRS></GeoTransform></PAMDataset>", false,
                   "is not a dataset description: </GeoTransform> closes <SRS>"},
        parse_case{"bad_reference", "<PAMDataset><SRS>&nbsp;</SRS></PAMDataset>", false,
                   "is not a dataset description: the reference &nbsp; is unknown"},
        parse_case{"trailing_element", "<PAMDataset/><PAMDataset/>", false,
                   "is not a dataset description: <PAMDataset> after </PAMDataset>"}),
    [](const auto &instance) { return std::string(instance.param.name); });

TEST(SidecarFile, AbsentIsNoGeoreferenceAndAgreesWithAny)
{
    scratch_directory dir;
    const std::string bare = dir / "bare.png";
    const std::string placed = dir / "placed.png";
    // The sidecar's name is the map's path plus .aux.xml, as the paths in the next test show.
    write_file(sidecar_name(placed), sidecar_text(utm_place()));
    const outcome<std::optional<georeference>> none = read_georeference(bare);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value().has_value());
    const std::vector<std::string> maps{bare, placed, bare};
    // bare.png has no sidecar, which reads as no georeference rather than an error, and such a map
    // agrees with any other, so the three maps agree on placed.png's place.
    const outcome<std::optional<georeference>> agreed = agreed_georeference(maps);
    ASSERT_TRUE(agreed.ok());
    ASSERT_TRUE(agreed.value().has_value());
    EXPECT_EQ(*agreed.value(), utm_place());
}

TEST(SidecarFile, DisagreeingMapsAreRefusedNamingBoth)
{
    scratch_directory dir;
    georeference elsewhere = utm_place();
    elsewhere.transform[0] += 10.0;
    write_file(sidecar_name(dir / "a.png"), sidecar_text(utm_place()));
    write_file(sidecar_name(dir / "b.png"), sidecar_text(elsewhere));
    const std::vector<std::string> maps{dir / "a.png", dir / "b.png"};
    const outcome<std::optional<georeference>> agreed = agreed_georeference(maps);
    ASSERT_FALSE(agreed.ok());
    // The error blames the second sidecar and names the first, the earlier one in the list, in its
    // reason.
    EXPECT_EQ(agreed.error().file, dir / "b.png.aux.xml");
    EXPECT_EQ(agreed.error().reason, "places its map elsewhere than " + (dir / "a.png.aux.xml"));
}

// A FIFO or a directory by the sidecar's name is refused at once; a FIFO
// is never waited on.
TEST(SidecarFile, OnlyARegularFileIsRead)
{
    scratch_directory dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.png.aux.xml").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "dir.png.aux.xml");
    write_file(sidecar_name(dir / "junk.png"), "not xml");
    // All three are refused with the sidecar path as the file, not the map; only the reasons for
    // the directory and the junk file are fixed below.
    for (const char *map : {"fifo.png", "dir.png", "junk.png"}) {
        const outcome<std::optional<georeference>> read = read_georeference(dir / map);
        ASSERT_FALSE(read.ok()) << map;
        EXPECT_EQ(read.error().file, dir / (std::string(map) + ".aux.xml"));
    }
    EXPECT_EQ(read_georeference(dir / "dir.png").error().reason, "is not a regular file");
    EXPECT_EQ(read_georeference(dir / "junk.png").error().reason,
              "is not a dataset description: no <PAMDataset> element");
}

// The sidecar written with a map: the georeference's, the neutral one over
// an earlier map's sidecar, nothing where there was none.
TEST(SidecarFile, WrittenWithTheMapOrNotAtAll)
{
    scratch_directory dir;
    const std::string map = dir / "m.png";
    // No georeference and no earlier sidecar: nothing is written, the optional is empty, and not
    // even a temporary appears in the directory.
    outcome<std::optional<output_file>> none = write_sidecar(map, std::nullopt);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value().has_value());
    EXPECT_TRUE(snapshot(dir.path()).empty());

    outcome<std::optional<output_file>> placed = write_sidecar(map, utm_place());
    ASSERT_TRUE(placed.ok());
    ASSERT_TRUE(placed.value().has_value());
    // The sidecar is only pending until commit_output succeeds; only then does sidecar_name(map)
    // hold its text.
    ASSERT_TRUE(commit_output(*placed.value()).ok());
    EXPECT_EQ(read_file(sidecar_name(map)), sidecar_text(utm_place()));

    // No georeference again, but now a sidecar exists: it is replaced by the neutral text, which
    // reads back as no georeference, so the earlier place no longer applies to the map.
    outcome<std::optional<output_file>> neutral = write_sidecar(map, std::nullopt);
    ASSERT_TRUE(neutral.ok());
    ASSERT_TRUE(neutral.value().has_value());
    ASSERT_TRUE(commit_output(*neutral.value()).ok());
    EXPECT_EQ(read_file(sidecar_name(map)), neutral_sidecar_text());
    const outcome<std::optional<georeference>> read = read_georeference(map);
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read.value().has_value());
}

}  // namespace
