// A map's georeference travels with it: winter gives the five maps it
// writes the georeference its input maps agree on, and mkmap and seedrain
// give theirs that of the map --like names.  The sidecars are outputs like
// the maps: the maps' bytes and the progress do not change, a year whose
// inputs disagree or whose sidecars cannot be read is refused before
// anything is read, a stale sidecar never places a new map, and a year
// killed in its commit leaves maps and sidecars all old or all new.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_maps.h"
#include "georeference.h"
#include "program_run.h"

namespace fs = std::filesystem;
using seedbank::georeference;
using seedbank::sidecar_text;

namespace {

const char *const input_prefixes[6] = {"Dorm5_Yr", "Dorm4_Yr", "Dorm3_Yr", "Dorm2_Yr", "Dorm1_Yr", "Seeds_Yr"};
const char *const output_prefixes[5] = {"Dorm5_Yr", "Dorm4_Yr", "Dorm3_Yr", "Dorm2_Yr", "Dorm1_Yr"};

const georeference utm{{500000.0, 2.0, 0.0, 4600000.0, 0.0, -2.0},
                       "PROJCS[\"WGS 84 / UTM zone 32N\",GEOGCS[\"WGS 84\"],UNIT[\"metre\",1]]",
                       "1,2"};
// The same grid moved by a tenth of a pixel, and the same numbers in another
// coordinate system.
const georeference moved{{500000.2, 2.0, 0.0, 4600000.0, 0.0, -2.0}, utm.coordinate_system, "1,2"};
const georeference elsewhere{utm.transform, "PROJCS[\"WGS 84 / UTM zone 33N\",GEOGCS[\"WGS 84\"]]", "1,2"};

std::string input_map(int cohort, const std::string &label)
{
    return input_prefixes[cohort] + label + ".png";
}

std::string output_map(int k, const std::string &label)
{
    return output_prefixes[k] + label + ".png";
}

std::string sidecar(const std::string &map)
{
    return map + ".aux.xml";
}

// The six maps of a small year in `dir`, each cohort with seeds of its own.
void write_year(const std::string &dir, const std::string &label)
{
    for (int k = 0; k < 6; ++k)
        write_seed_map_file(dir + "/" + input_map(k, label), 40, 30,
                            [k](int x, int y) { return (x * 7 + y * 3 + k * 5) % 11; });
}

// Everything in a directory, like snapshot(), but FIFOs are not opened.
using directory_state = std::map<std::string, std::string>;

directory_state state_of(const std::string &directory)
{
    directory_state entries;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(directory)) {
        const std::string name = entry.path().lexically_relative(directory).string();
        if (entry.is_symlink())
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            entries[name] = "<dir>";
        else if (entry.is_fifo())
            entries[name] = "<fifo>";
        else
            entries[name] = read_file(entry.path().string());
    }
    return entries;
}

void make_fifo(const std::string &path)
{
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

struct year_run {
    program_result run;
    directory_state after;
};

year_run run_winter(const scratch_directory &dir, const std::vector<std::string> &arguments)
{
    year_run year;
    year.run = run_program(WINTER_EXE, arguments, dir.path());
    year.after = state_of(dir.path());
    return year;
}

// The year 1 to 2 on the bare maps, in a directory of its own.
year_run bare_year(const std::vector<std::string> &arguments = {"1", "2"}, const std::string &label = "1")
{
    scratch_directory dir;
    write_year(dir.path(), label);
    year_run year = run_winter(dir, arguments);
    EXPECT_EQ(year.run.exit_status, 0) << year.run.err;
    return year;
}

// A bare year writes what it always wrote: its five maps and its list,
// nothing beside them.
TEST(WinterWithoutGeoreference, WritesTheMapsAndTheListAlone)
{
    const year_run year = bare_year();
    std::vector<std::string> names;
    for (const auto &[name, content] : year.after)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Dorm1_Yr1.png", "Dorm1_Yr2.png", "Dorm2_Yr1.png", "Dorm2_Yr2.png",
                                               "Dorm3_Yr1.png", "Dorm3_Yr2.png", "Dorm4_Yr1.png", "Dorm4_Yr2.png",
                                               "Dorm5_Yr1.png", "Dorm5_Yr2.png", "Seeds_Yr1.png", "Seeds_Yr2.dat"}));
    EXPECT_EQ(year.run.err, "");
}

// Which input maps carry a sidecar, and what it holds.
struct carried_case {
    const char *name;
    std::vector<std::pair<int, std::string>> sidecars;  // cohort (oldest first), text
};

void PrintTo(const carried_case &c, std::ostream *out)
{
    *out << c.name;
}

class WinterCarries : public ::testing::TestWithParam<carried_case> {};

// The same maps, list and progress as the bare year, and the five maps
// written get the georeference of the inputs that carry one.
TEST_P(WinterCarries, TheInputsGeoreferenceToTheFiveMaps)
{
    const year_run bare = bare_year();
    scratch_directory dir;
    write_year(dir.path(), "1");
    directory_state expected = bare.after;
    for (const auto &[cohort, text] : GetParam().sidecars) {
        write_file(dir / sidecar(input_map(cohort, "1")), text);
        expected[sidecar(input_map(cohort, "1"))] = text;
    }
    for (int k = 0; k < 5; ++k)
        expected[sidecar(output_map(k, "2"))] = sidecar_text(utm);

    const year_run year = run_winter(dir, {"1", "2"});
    EXPECT_EQ(year.run.exit_status, 0) << year.run.err;
    EXPECT_EQ(year.run.out, bare.run.out);
    EXPECT_EQ(year.run.err, "");
    EXPECT_TRUE(year.after == expected) << "the directory differs from the bare year's with the sidecars";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, WinterCarries,
    ::testing::Values(
        carried_case{"AllSix",
                     {{0, sidecar_text(utm)},
                      {1, sidecar_text(utm)},
                      {2, sidecar_text(utm)},
                      {3, sidecar_text(utm)},
                      {4, sidecar_text(utm)},
                      {5, sidecar_text(utm)}}},
        carried_case{"OnlyTheFreshSeeds", {{5, sidecar_text(utm)}}},
        carried_case{"TwoOfSix", {{0, sidecar_text(utm)}, {3, sidecar_text(utm)}}},
        // A sidecar with statistics only, or the neutral one, places nothing
        // and so disagrees with nothing; the same transform written otherwise
        // agrees.
        carried_case{"SomeWithoutATransform",
                     {{1, std::string(seedbank::neutral_sidecar_text())},
                      {2, "<PAMDataset>\n  <Metadata><MDI key=\"STATISTICS_MAXIMUM\">9</MDI></Metadata>\n</PAMDataset>\n"},
                      {4, sidecar_text(utm)}}},
        carried_case{"TheSameTransformSpelledOtherwise",
                     {{0, sidecar_text(utm)},
                      {5, "<?xml version=\"1.0\"?>\n<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"1,2\">" +
                              std::string("PROJCS[&quot;WGS 84 / UTM zone 32N&quot;,GEOGCS[&quot;WGS 84&quot;],"
                                          "UNIT[&quot;metre&quot;,1]]</SRS>\n"
                                          "  <GeoTransform> 5.0e5 ,2, 0,4600000, -0,-2.000 </GeoTransform>\n"
                                          "</PAMDataset>\n")}}}),
    [](const auto &instance) { return std::string(instance.param.name); });

// A year refused before anything is read: what lies in the directory
// besides the six maps, the message, and standard output.
struct refused_case {
    const char *name;
    void (*plant)(const scratch_directory &dir);
    std::string message;
    std::string out = "";
};

void PrintTo(const refused_case &c, std::ostream *out)
{
    *out << c.name;
}

class WinterRefuses : public ::testing::TestWithParam<refused_case> {};

TEST_P(WinterRefuses, BeforeAnythingIsReadAndChangesNothing)
{
    scratch_directory dir;
    write_year(dir.path(), "1");
    // An earlier year 2, which must stay as it was.
    write_file(dir / "Dorm1_Yr2.png", "an earlier map");
    write_file(dir / "Dorm2_Yr2.png.aux.xml", sidecar_text(moved));
    GetParam().plant(dir);
    const directory_state before = state_of(dir.path());
    const program_result run = run_program(WINTER_EXE, {"1", "2"}, dir.path());
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, "winter: " + GetParam().message + "\n");
    EXPECT_TRUE(state_of(dir.path()) == before) << "the run created or changed a file";
}

void georeferenced(const scratch_directory &dir, int cohort, const georeference &place)
{
    write_file(dir / sidecar(input_map(cohort, "1")), sidecar_text(place));
}

INSTANTIATE_TEST_SUITE_P(
    Sidecars, WinterRefuses,
    ::testing::Values(
        refused_case{"TransformsDiffer",
                     [](const scratch_directory &dir) {
                         georeferenced(dir, 1, utm);
                         georeferenced(dir, 3, utm);
                         georeferenced(dir, 4, moved);
                     },
                     "Dorm1_Yr1.png.aux.xml: places its map elsewhere than Dorm4_Yr1.png.aux.xml"},
        refused_case{"CoordinateSystemsDiffer",
                     [](const scratch_directory &dir) {
                         georeferenced(dir, 0, utm);
                         georeferenced(dir, 5, elsewhere);
                     },
                     "Seeds_Yr1.png.aux.xml: places its map elsewhere than Dorm5_Yr1.png.aux.xml"},
        refused_case{"NotADatasetDescription",
                     [](const scratch_directory &dir) {
                         georeferenced(dir, 0, utm);
                         write_file(dir / "Dorm2_Yr1.png.aux.xml", "not a description at all\n");
                     },
                     "Dorm2_Yr1.png.aux.xml: is not a dataset description: no <PAMDataset> element"},
        refused_case{"FiveNumbers",
                     [](const scratch_directory &dir) {
                         write_file(dir / "Dorm3_Yr1.png.aux.xml",
                                    "<PAMDataset><GeoTransform>1, 2, 3, 4, 5</GeoTransform></PAMDataset>\n");
                     },
                     "Dorm3_Yr1.png.aux.xml: its transform is not six numbers: '1, 2, 3, 4, 5'"},
        refused_case{"AFifo", [](const scratch_directory &dir) { make_fifo(dir / "Seeds_Yr1.png.aux.xml"); },
                     "Seeds_Yr1.png.aux.xml: is not a regular file"},
        refused_case{"ADirectory",
                     [](const scratch_directory &dir) { fs::create_directory(dir / "Dorm4_Yr1.png.aux.xml"); },
                     "Dorm4_Yr1.png.aux.xml: is not a regular file"},
        // The sidecars written are outputs: kept apart from the inputs, and
        // refused where they cannot be written before the year's work.
        refused_case{"AnOutputSidecarLinksToAnInput",
                     [](const scratch_directory &dir) {
                         fs::create_symlink("Seeds_Yr1.png", dir / "Dorm3_Yr2.png.aux.xml");
                     },
                     "Dorm3_Yr2.png.aux.xml: is the input Seeds_Yr1.png: an output may not replace what the run reads"},
        refused_case{"ADirectoryWhereASidecarGoes",
                     [](const scratch_directory &dir) {
                         georeferenced(dir, 5, utm);
                         fs::create_directory(dir / "Dorm4_Yr2.png.aux.xml");
                     },
                     "Dorm4_Yr2.png.aux.xml: Is a directory", "Can't open output file Dorm4_Yr2.png.aux.xml\n"}),
    [](const auto &instance) { return std::string(instance.param.name); });

// Inputs without a georeference: a sidecar that an earlier map left beside
// an output map is replaced by the neutral one, so that it cannot place the
// new map; anything else by a sidecar's name is left alone.
TEST(WinterWithoutGeoreference, ReplacesAStaleSidecarByTheNeutralOne)
{
    const year_run bare = bare_year();
    scratch_directory dir;
    write_year(dir.path(), "1");
    write_file(dir / "Dorm2_Yr2.png.aux.xml", sidecar_text(utm));
    fs::create_directory(dir / "Dorm3_Yr2.png.aux.xml");
    make_fifo(dir / "Dorm5_Yr2.png.aux.xml");

    const year_run year = run_winter(dir, {"1", "2"});
    EXPECT_EQ(year.run.exit_status, 0) << year.run.err;
    EXPECT_EQ(year.run.out, bare.run.out);
    EXPECT_EQ(year.run.err, "");
    directory_state expected = bare.after;
    expected["Dorm2_Yr2.png.aux.xml"] = seedbank::neutral_sidecar_text();
    expected["Dorm3_Yr2.png.aux.xml"] = "<dir>";
    expected["Dorm5_Yr2.png.aux.xml"] = "<fifo>";
    EXPECT_TRUE(year.after == expected) << "the directory differs from the bare year's with the stale sidecars";
}

// With --input-dir and --output-dir the sidecars are read and written
// beside their maps.
TEST(WinterCarriesTheGeoreference, IntoTheOutputDirectory)
{
    scratch_directory bare;
    fs::create_directory(bare / "in");
    fs::create_directory(bare / "out");
    write_year(bare / "in", "1");
    const program_result bare_run =
        run_program(WINTER_EXE, {"--input-dir", "in", "--output-dir", "out", "1", "2"}, bare.path());
    ASSERT_EQ(bare_run.exit_status, 0) << bare_run.err;

    scratch_directory dir;
    fs::create_directory(dir / "in");
    fs::create_directory(dir / "out");
    write_year(dir / "in", "1");
    for (int k = 0; k < 6; ++k)
        georeferenced(dir, k, utm);  // in the working directory: not the maps' sidecars
    write_file(dir / "in/Dorm1_Yr1.png.aux.xml", sidecar_text(elsewhere));
    const directory_state cwd_before = state_of(dir.path());

    const program_result run =
        run_program(WINTER_EXE, {"--input-dir", "in", "--output-dir", "out", "1", "2"}, dir.path());
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, bare_run.out);
    directory_state expected = cwd_before;
    for (const auto &[name, content] : state_of(bare / "out"))
        expected["out/" + name] = content;
    for (int k = 0; k < 5; ++k)
        expected["out/" + sidecar(output_map(k, "2"))] = sidecar_text(elsewhere);
    EXPECT_TRUE(state_of(dir.path()) == expected) << "the directories differ from the bare year's with the sidecars";
}

// winter 7 7: the maps and sidecars of year 7 are replaced by the new ones;
// the sidecar of the fresh seeds' map, read only, stays.
TEST(WinterCarriesTheGeoreference, WhenAYearReplacesItsOwnMaps)
{
    const year_run bare = bare_year({"7", "7"}, "7");
    scratch_directory dir;
    write_year(dir.path(), "7");
    write_file(dir / "Dorm5_Yr7.png.aux.xml", sidecar_text(utm));
    write_file(dir / "Seeds_Yr7.png.aux.xml", sidecar_text(utm));

    const year_run year = run_winter(dir, {"7", "7"});
    ASSERT_EQ(year.run.exit_status, 0) << year.run.err;
    EXPECT_EQ(year.run.out, bare.run.out);
    directory_state expected = bare.after;
    for (int k = 0; k < 6; ++k)
        expected[sidecar(input_map(k, "7"))] = sidecar_text(utm);
    EXPECT_TRUE(year.after == expected) << "the directory differs from the bare year's with the sidecars";
}

// --- mkmap and seedrain: --like MAP ---

struct map_maker {
    const char *name;
    std::string exe;
    std::vector<std::string> (*arguments)(const std::string &like, const std::string &map);
};

void PrintTo(const map_maker &maker, std::ostream *out)
{
    *out << maker.name;
}

const map_maker makers[] = {
    {"mkmap", MKMAP_EXE,
     [](const std::string &like, const std::string &map) {
         std::vector<std::string> words = {map, "7", "5", "cell", "3", "2", "9"};
         if (!like.empty())
             words.insert(words.begin(), {"--like", like});
         return words;
     }},
    {"seedrain", SEEDRAIN_EXE,
     [](const std::string &like, const std::string &map) {
         std::vector<std::string> words = {"--seed", "3", "list.dat", map};
         if (!like.empty())
             words.insert(words.begin(), {"--like", like});
         return words;
     }},
};

// A directory with the seedling list, and the map `like.png` whose sidecar
// holds `like_sidecar` (none when empty).
void plant_like(const scratch_directory &dir, const std::string &like_sidecar)
{
    write_file(dir / "list.dat", "100   100\n2500   2500\n");
    write_seed_map_file(dir / "like.png", 7, 5, [](int x, int) { return x; });
    if (!like_sidecar.empty())
        write_file(dir / "like.png.aux.xml", like_sidecar);
}

// The map a run without --like writes, and what a run with it leaves.
struct like_case {
    const char *name;
    std::string like_sidecar;    // beside like.png; empty: none
    std::string stale_sidecar;   // beside the new map before the run; empty: none
    std::string new_map;         // the map written
    std::string expected_sidecar;  // beside it after the run; empty: none
};

void PrintTo(const like_case &c, std::ostream *out)
{
    *out << c.name;
}

class LikeMap : public ::testing::TestWithParam<std::tuple<map_maker, like_case>> {};

TEST_P(LikeMap, GivesTheNewMapItsGeoreference)
{
    const auto &[maker, c] = GetParam();
    scratch_directory plain;
    plant_like(plain, "");
    const program_result plain_run = run_program(maker.exe, maker.arguments("", "new.png"), plain.path());
    ASSERT_EQ(plain_run.exit_status, 0) << plain_run.err;

    scratch_directory dir;
    plant_like(dir, c.like_sidecar);
    if (!c.stale_sidecar.empty())
        write_file(dir / (c.new_map + ".aux.xml"), c.stale_sidecar);
    directory_state expected = state_of(dir.path());
    const program_result run = run_program(maker.exe, maker.arguments("like.png", c.new_map), dir.path());
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, plain_run.out);
    EXPECT_EQ(run.err, "");
    expected[c.new_map] = read_file(plain / "new.png");
    if (c.expected_sidecar.empty())
        expected.erase(c.new_map + ".aux.xml");
    else
        expected[c.new_map + ".aux.xml"] = c.expected_sidecar;
    EXPECT_TRUE(state_of(dir.path()) == expected) << "the directory differs from the map and its sidecar";
}

INSTANTIATE_TEST_SUITE_P(
    Makers, LikeMap,
    ::testing::Combine(
        ::testing::ValuesIn(makers),
        ::testing::Values(
            like_case{"Georeferenced", sidecar_text(utm), "", "new.png", sidecar_text(utm)},
            like_case{"OverAnotherGeoreference", sidecar_text(utm), sidecar_text(moved), "new.png",
                      sidecar_text(utm)},
            like_case{"WithoutSidecar", "", "", "new.png", ""},
            like_case{"WithoutSidecarOverAStaleOne", "", sidecar_text(moved), "new.png",
                      std::string(seedbank::neutral_sidecar_text())},
            like_case{"ReplacingTheLikeMapItself", sidecar_text(utm), "", "like.png", sidecar_text(utm)})),
    [](const auto &instance) {
        return std::string(std::get<0>(instance.param).name) + "_" + std::get<1>(instance.param).name;
    });

// Without --like the new map carries no georeference: a stale sidecar of
// the map it replaces gives way to the neutral one, and where there was
// none, none is written.
TEST(LikeMapAbsent, LeavesNoStalePlace)
{
    for (const map_maker &maker : makers) {
        SCOPED_TRACE(maker.name);
        scratch_directory dir;
        plant_like(dir, "garbage");
        write_file(dir / "new.png.aux.xml", sidecar_text(moved));
        const program_result run = run_program(maker.exe, maker.arguments("", "new.png"), dir.path());
        ASSERT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(read_file(dir / "new.png.aux.xml"), seedbank::neutral_sidecar_text());
        EXPECT_EQ(read_file(dir / "like.png.aux.xml"), "garbage");

        scratch_directory bare;
        plant_like(bare, "garbage");
        const program_result bare_run = run_program(maker.exe, maker.arguments("", "new.png"), bare.path());
        ASSERT_EQ(bare_run.exit_status, 0) << bare_run.err;
        EXPECT_FALSE(std::filesystem::exists(bare / "new.png.aux.xml"));
    }
}

// A map written to a character device has no sidecar to go with it.
TEST(LikeMapToADevice, WritesNoSidecar)
{
    for (const map_maker &maker : makers) {
        SCOPED_TRACE(maker.name);
        scratch_directory dir;
        plant_like(dir, sidecar_text(utm));
        const directory_state before = state_of(dir.path());
        const program_result run = run_program(maker.exe, maker.arguments("like.png", "/dev/null"), dir.path());
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_TRUE(state_of(dir.path()) == before) << "the run created or changed a file";
    }
}

struct like_refusal {
    const char *name;
    void (*plant)(const scratch_directory &dir);
    std::string like;
    std::string message;  // after "PROGRAM: "
};

void PrintTo(const like_refusal &c, std::ostream *out)
{
    *out << c.name;
}

class LikeMapRefused : public ::testing::TestWithParam<std::tuple<map_maker, like_refusal>> {};

TEST_P(LikeMapRefused, WritesNothing)
{
    const auto &[maker, c] = GetParam();
    scratch_directory dir;
    plant_like(dir, "");
    write_file(dir / "new.png", "an earlier map");
    write_file(dir / "new.png.aux.xml", sidecar_text(moved));
    c.plant(dir);
    const directory_state before = state_of(dir.path());
    const program_result run = run_program(maker.exe, maker.arguments(c.like, "new.png"), dir.path());
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string(maker.name) + ": " + c.message + "\n");
    EXPECT_TRUE(state_of(dir.path()) == before) << "the run created or changed a file";
}

INSTANTIATE_TEST_SUITE_P(
    Makers, LikeMapRefused,
    ::testing::Combine(
        ::testing::ValuesIn(makers),
        ::testing::Values(
            like_refusal{"MissingMap", [](const scratch_directory &) {}, "missing.png",
                         "missing.png: No such file or directory"},
            like_refusal{"Garbage",
                         [](const scratch_directory &dir) { write_file(dir / "like.png.aux.xml", "<PAMDataset>"); },
                         "like.png",
                         "like.png.aux.xml: is not a dataset description: <PAMDataset> is not closed"},
            like_refusal{"Fifo", [](const scratch_directory &dir) { make_fifo(dir / "like.png.aux.xml"); },
                         "like.png", "like.png.aux.xml: is not a regular file"},
            like_refusal{"Directory",
                         [](const scratch_directory &dir) { fs::create_directory(dir / "like.png.aux.xml"); },
                         "like.png", "like.png.aux.xml: is not a regular file"},
            like_refusal{"NewSidecarLinksToTheLikeMap",
                         [](const scratch_directory &dir) {
                             write_file(dir / "like.png.aux.xml", sidecar_text(utm));
                             fs::remove(dir / "new.png.aux.xml");
                             fs::create_symlink("like.png", dir / "new.png.aux.xml");
                         },
                         "like.png", "new.png.aux.xml: is the input like.png: an output may not replace what the run reads"})),
    [](const auto &instance) {
        return std::string(std::get<0>(instance.param).name) + "_" + std::get<1>(instance.param).name;
    });

}  // namespace

// --- A year killed in its commit: maps and sidecars all old or all new ---

// winter 7 7 on maps of which some carry a georeference: the new year
// replaces one sidecar and adds three.
void plant_georeferenced_year(const std::string &dir)
{
    write_year(dir, "7");
    write_file(dir + "/Dorm5_Yr7.png.aux.xml", sidecar_text(utm));
    write_file(dir + "/Dorm2_Yr7.png.aux.xml", std::string(seedbank::neutral_sidecar_text()));
    write_file(dir + "/Seeds_Yr7.png.aux.xml", sidecar_text(utm));
}

// `arguments` of strace, run with the leak checker of a sanitised build off:
// it cannot work under strace.
program_result traced(const std::vector<std::string> &arguments, const std::string &directory)
{
    std::vector<std::string> words = {"ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0", STRACE_EXE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run_program("/usr/bin/env", words, directory);
}

// How often an uninterrupted year makes the system call `name`.
int calls_in_a_year(const std::string &name)
{
    scratch_directory dir;
    plant_georeferenced_year(dir.path());
    const program_result run =
        traced({"-f", "-qq", "-o", dir / "trace", "-e", "trace=" + name, WINTER_EXE, "7", "7"}, dir.path());
    EXPECT_EQ(run.exit_status, 0) << run.err;
    int calls = 0;
    for (const std::string &line : lines_of(read_file(dir / "trace")))
        if (line.find(name + "(") != std::string::npos)
            ++calls;
    return calls;
}

class GeoreferencedYearKilled : public ::testing::TestWithParam<const char *> {};

TEST_P(GeoreferencedYearKilled, AtEveryCallOfItsCommitLeavesTheOldYearOrTheWholeNewOne)
{
    const std::string name = GetParam();
    scratch_directory old_dir;
    plant_georeferenced_year(old_dir.path());
    const directory_state old_year = state_of(old_dir.path());
    const year_run whole = run_winter(old_dir, {"7", "7"});
    ASSERT_EQ(whole.run.exit_status, 0) << whole.run.err;
    const directory_state &new_year = whole.after;
    ASSERT_EQ(new_year.at("Dorm1_Yr7.png.aux.xml"), sidecar_text(utm));
    ASSERT_EQ(new_year.at("Dorm2_Yr7.png.aux.xml"), sidecar_text(utm));

    const int calls = calls_in_a_year(name);
    ASSERT_GT(calls, 0);
    for (int when = 1; when <= calls; ++when) {
        SCOPED_TRACE("killed at " + name + " call " + std::to_string(when) + " of " + std::to_string(calls));
        scratch_directory dir;
        plant_georeferenced_year(dir.path());
        const program_result killed = traced(
            {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + name, "-e",
             "inject=" + name + ":signal=KILL:when=" + std::to_string(when), WINTER_EXE, "7", "7"},
            dir.path());
        EXPECT_NE(killed.exit_status, 0);
        // The next program that writes into the directory settles the
        // interrupted commit first.
        const program_result next = run_program(MKMAP_EXE, {"next.png", "1", "1", "empty"}, dir.path());
        ASSERT_EQ(next.exit_status, 0) << next.err;
        fs::remove(dir / "next.png");
        const directory_state after = state_of(dir.path());
        EXPECT_TRUE(after == old_year || after == new_year) << "the year is neither undone nor whole";
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, GeoreferencedYearKilled, ::testing::Values("renameat", "linkat"),
                         [](const auto &instance) { return std::string(instance.param); });
