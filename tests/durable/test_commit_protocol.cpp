// The pieces of the commit protocol on their own: the helper files' names,
// the record's text, the roll back of a commit cut short after any number
// of its renames (in one directory and across two, recovered from either),
// records that are not this user's, and outputs that name inputs.
#include <algorithm>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "commit_record.h"
#include "distinct_files.h"
#include "helper_names.h"
#include "output_file.h"
#include "program_run.h"
#include "recovery.h"

using namespace seedbank;
using namespace seedbank::durable;

namespace fs = std::filesystem;

namespace {

// Tests the commit protocol's pieces by building its on-disk states by hand. Helper names go
// through classify_helper, and commit records round-trip through record_text and parse_record.
// commit_cut_short reproduces a commit stopped after a chosen number of renames, so
// recover_directories_of can be checked to restore every directory it touched. Messages go through
// set_commit_reporter into the global notes, and the reporter is reset to nullptr after each
// recovery. Forged or old-format records must stay untouched, and check_outputs_apart must refuse
// an output that reaches an input or another output by any spelling or link.
TEST(HelperNames, EveryHelperIsKnownByItsNameAndNothingElseIs)
{
    const std::string tag = "0123456789abcdef";
    struct row {
        std::string name;
        helper_kind::of what;
    };
    const std::vector<row> rows = {
        {temporary_name("map.png"), helper_kind::of::temporary},
        {temporary_name(std::string(300, 'x')), helper_kind::of::temporary},
        {old_copy_name(tag, "map.png"), helper_kind::of::old_copy},
        {old_copy_name(tag, "a.journal"), helper_kind::of::old_copy},
        {old_copy_name(tag, std::string(300, 'x')), helper_kind::of::old_copy},
        {record_name(tag), helper_kind::of::record},
        {temporary_name(tag + ".journal"), helper_kind::of::temporary},
        {".seedbank.journal", helper_kind::of::record},  // an earlier version's, never honoured
        {".seedbank.0123456789ABCDEF.journal", helper_kind::of::none},
        {".seedbank.x.old", helper_kind::of::none},
        {"map.png", helper_kind::of::none},
        {".seedbank.", helper_kind::of::none},
    };
    for (const row &r : rows) {
        EXPECT_EQ(classify_helper(r.name).what, r.what) << r.name;
        EXPECT_LE(r.name.size(), 255u) << r.name;
    }
    EXPECT_EQ(classify_helper(old_copy_name(tag, "m")).tag, tag);
    EXPECT_NE(new_tag(), new_tag());
}

commit_record sample_record()
{
    commit_record record;
    // Paths with a space and a newline test the record's escaping. The second entry has no old
    // copy: an empty name and inode 0.
    record.tag = "00000000deadbeef";
    record.directories = {{{5, 7}, "/data/maps"}, {{5, 9}, "/data/a b\nc"}};
    record.entries = {
        {"Dorm1_Yr2.png", ".seedbank.Dorm1_Yr2.png.new", 11, ".seedbank.00000000deadbeef.Dorm1_Yr2.png.old", 12},
        {"name with\nnew line", ".seedbank.x.new", 13, "", 0}};
    return record;
}

TEST(CommitRecord, ReadsBackWhatItWrites)
{
    const commit_record record = sample_record();
    const parsed_record parsed = parse_record(record_text(record));
    ASSERT_EQ(parsed.what, parsed_record::state::whole);
    EXPECT_EQ(parsed.record.tag, record.tag);
    ASSERT_EQ(parsed.record.directories.size(), 2u);
    EXPECT_EQ(parsed.record.directories[1].path, "/data/a b\nc");
    EXPECT_EQ(parsed.record.directories[1].id, (directory_id{5, 9}));
    ASSERT_EQ(parsed.record.entries.size(), 2u);
    EXPECT_EQ(parsed.record.entries[0].old_copy_inode, 12u);
    EXPECT_EQ(parsed.record.entries[1].target, "name with\nnew line");
    EXPECT_EQ(parsed.record.entries[1].old_copy, "");
}

TEST(CommitRecord, EveryPrefixIsCutShortAndNothingElseIsTaken)
{
    const std::string text = record_text(sample_record());
    // Every strict prefix, the empty text included, is cut short, never whole and never foreign.
    for (std::size_t length = 0; length < text.size(); ++length)
        ASSERT_EQ(parse_record(text.substr(0, length)).what, parsed_record::state::cut_short) << length;

    struct row {
        const char *what;
        std::string text;
    };
    auto with_target = [](const std::string &target) {
        commit_record record = sample_record();
        record.entries[0].target = target;
        return record_text(record);
    };
    std::string miscounted = text;
    // Declares three entries while two follow.
    miscounted.replace(miscounted.find("entries 2"), 9, "entries 3");
    const std::vector<row> foreign = {
        {"a path outside the directory", with_target("../victim/thesis.txt")},
        {"an absolute path", with_target("/home/victim/.profile")},
        {"the directory itself", with_target("..")},
        {"an earlier format", "seedbank commit record 1\n1\n4:a.txt\n8:a.txt.new\n0:\nend\n"},
        {"a miscount", miscounted},
        {"text after the end", text + "end\n"},
    };
    for (const row &r : foreign)
        EXPECT_EQ(parse_record(r.text).what, parsed_record::state::foreign) << r.what;
}

// --- Roll back of a commit cut short, built step by step as a commit does.

const std::string tag = "0123456789abcdef";

struct planned_file {
    std::string directory;  // absolute
    std::string name;
    std::string before;  // empty: absent before the commit
    std::string after;
};

ino_t inode_of(const std::string &path)
{
    struct stat status;
    // lstat, so a link's own inode is taken, not its target's.
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

directory_id id_of(const std::string &directory)
{
    struct stat status;
    EXPECT_EQ(stat(directory.c_str(), &status), 0);
    return {status.st_dev, status.st_ino};
}

// Lays out the commit of `files` up to its records, the primary's (the
// first directory's) written only if `primary_record`, then does the first
// `renames` renames.
void commit_cut_short(const std::vector<planned_file> &files, std::size_t renames, bool primary_record)
{
    // Directories in order of first appearance. The first is the primary.
    std::vector<std::string> directories;
    for (const planned_file &file : files)
        if (std::find(directories.begin(), directories.end(), file.directory) == directories.end())
            directories.push_back(file.directory);
    std::map<std::string, commit_record> records;
    for (const std::string &directory : directories)
        records[directory].tag = tag;
    for (const planned_file &file : files) {
        const std::string temp = temporary_name(file.name);
        write_file(file.directory + "/" + temp, file.after);
        record_entry entry{file.name, temp, inode_of(file.directory + "/" + temp), "", 0};
        // A file that existed gets its old copy as a hard link, so its old contents stay reachable
        // after the rename replaces the name.
        if (!file.before.empty()) {
            entry.old_copy = old_copy_name(tag, file.name);
            fs::create_hard_link(file.directory + "/" + file.name, file.directory + "/" + entry.old_copy);
            entry.old_copy_inode = inode_of(file.directory + "/" + entry.old_copy);
        }
        records[file.directory].entries.push_back(entry);
    }
    for (const std::string &directory : directories) {
        commit_record &record = records[directory];
        // Each directory's record lists every directory, so recovery started in any one can find
        // the others.
        for (const std::string &listed : directories)
            record.directories.push_back({id_of(listed), listed});
        // Leaving out the primary's record stands for a commit that has already gone past its
        // point of no return.
        if (directory != directories.front() || primary_record)
            write_file(directory + "/" + record_name(tag), record_text(record));
    }
    // Renames in file order, so a count of 2 has replaced a.png and created b.png but has not
    // touched stats.
    for (std::size_t i = 0; i < renames; ++i)
        fs::rename(files[i].directory + "/" + temporary_name(files[i].name), files[i].directory + "/" + files[i].name);
}

// The name-to-contents map a snapshot of `directory` should show. A file whose contents in that
// state are empty is absent.
std::map<std::string, std::string> expected(const std::vector<planned_file> &files, bool after,
                                            const std::string &directory)
{
    std::map<std::string, std::string> state;
    for (const planned_file &file : files)
        if (file.directory == directory && !(after ? file.after : file.before).empty())
            state[file.name] = after ? file.after : file.before;
    return state;
}

// Collects reporter messages and is cleared before each recovery that fills it.
std::vector<std::string> notes;

void keep_note(const std::string &note)
{
    notes.push_back(note);
}

class CommitCutShort : public ::testing::TestWithParam<int> {};

// Whatever number of renames was done, the files of both directories are
// as they were, recovered from either directory, and nothing is left.
TEST_P(CommitCutShort, IsRolledBackInEveryDirectoryFromEitherOne)
{
    const int renames = GetParam();
    for (int recover_from : {0, 1}) {
        scratch_directory scratch;
        const std::string maps = scratch / "maps", stats = scratch / "stats";
        fs::create_directories(maps);
        fs::create_directories(stats);
        const std::vector<planned_file> files = {{maps, "a.png", "old a", "new a"},
                                                 {maps, "b.png", "", "new b"},
                                                 {stats, "year.csv", "old stats", "new stats"},
                                                 {maps, "c.dat", "old c", "new c"}};
        for (const planned_file &file : files)
            if (!file.before.empty())
                write_file(file.directory + "/" + file.name, file.before);
        commit_cut_short(files, static_cast<std::size_t>(renames), true);

        notes.clear();
        set_commit_reporter(keep_note);
        const std::string where = recover_from == 0 ? maps : stats;
        // Any path in the directory will do. The file "anything" need not exist.
        EXPECT_TRUE(recover_directories_of({where + "/anything"}).ok());
        set_commit_reporter(nullptr);
        EXPECT_EQ(snapshot(maps), expected(files, false, maps)) << "from " << where;
        EXPECT_EQ(snapshot(stats), expected(files, false, stats)) << "from " << where;
        // One note for the whole commit, counting all four files across both directories.
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0], "rolled back an interrupted commit of 4 files in " + where +
                                ": they are as they were before that run");
    }
}

// 0 to 4 renames: from none done to all four done.
INSTANTIATE_TEST_SUITE_P(Renames, CommitCutShort, ::testing::Range(0, 5));

// Once the primary's record is gone the commit stands: a directory whose
// record is still there only loses its old copies and record.
TEST(CommitFinished, WithoutThePrimarysRecordTheOtherDirectoryKeepsTheNewFiles)
{
    scratch_directory scratch;
    const std::string maps = scratch / "maps", stats = scratch / "stats";
    fs::create_directories(maps);
    fs::create_directories(stats);
    const std::vector<planned_file> files = {{maps, "a.png", "old a", "new a"},
                                             {stats, "year.csv", "old stats", "new stats"}};
    for (const planned_file &file : files)
        write_file(file.directory + "/" + file.name, file.before);
    commit_cut_short(files, 2, false);
    // Both renames done, the primary's record never written and its old copy removed by hand, so
    // only the stats directory still holds its old copy and record.
    for (const planned_file &file : files)
        if (file.directory == maps)
            fs::remove(file.directory + "/" + old_copy_name(tag, file.name));
    EXPECT_TRUE(recover_directories_of({stats + "/year.csv"}).ok());
    EXPECT_EQ(snapshot(stats), expected(files, true, stats));
    EXPECT_EQ(snapshot(maps), expected(files, true, maps));
}

// A record of the commit whose other directory is gone cannot be settled:
// the run fails and the record stays, naming what to do.
TEST(CommitCutShort, WithItsOtherDirectoryGoneFailsAndKeepsTheRecord)
{
    scratch_directory scratch;
    const std::string maps = scratch / "maps", stats = scratch / "stats";
    fs::create_directories(maps);
    fs::create_directories(stats);
    const std::vector<planned_file> files = {{maps, "a.png", "old a", "new a"}, {stats, "year.csv", "", "new stats"}};
    write_file(maps + "/a.png", "old a");
    commit_cut_short(files, 1, true);
    // The stats directory vanishes after the first rename, so its half of the commit cannot be
    // checked.
    fs::remove_all(stats);
    const status recovered = recover_directories_of({maps + "/a.png"});
    ASSERT_FALSE(recovered.ok());
    EXPECT_NE(recovered.error().reason.find("it also wrote in " + stats), std::string::npos)
        << recovered.error().reason;
    EXPECT_TRUE(file_exists(maps + "/" + record_name(tag)));
}

// Records that are not this user's, or name files elsewhere, are left
// alone and reported; the files they name stay as they are.
TEST(ForeignRecords, AreLeftAloneAndReported)
{
    scratch_directory scratch;
    const std::string shared = scratch / "shared", victim = scratch / "victim";
    fs::create_directories(shared);
    fs::create_directories(victim);
    write_file(victim + "/thesis.txt", "years of work");
    commit_record forged;
    forged.tag = tag;
    forged.directories = {{id_of(shared), shared}};
    // A forged record with the tag of the right shape, whose target climbs out to another
    // directory.
    forged.entries = {{"../victim/thesis.txt", "x.new", 1, "", 0}};
    write_file(shared + "/" + record_name(tag), record_text(forged));
    const std::string other_tag = "fedcba9876543210";
    // An old-format record under a valid record name.
    write_file(shared + "/" + record_name(other_tag),
               "seedbank commit record 1\n1\n20:../victim/thesis.txt\n0:\n0:\nend\n");
    write_file(shared + "/.seedbank.journal", "");  // an earlier version's name, even empty
    // The snapshot covers the whole scratch tree, so the victim's file is checked as well.
    const auto before = snapshot(scratch.path());

    notes.clear();
    set_commit_reporter(keep_note);
    EXPECT_TRUE(recover_directories_of({shared + "/out.png"}).ok());
    set_commit_reporter(nullptr);
    EXPECT_EQ(snapshot(scratch.path()), before);
    // Sorted because the reports come in the directory listing's order.
    std::sort(notes.begin(), notes.end());  // in the order of the directory's listing
    EXPECT_EQ(notes,
              (std::vector<std::string>{
                  "left alone " + shared + "/" + record_name(tag) + ": it is not a commit record of this user",
                  "left alone " + shared + "/" + record_name(other_tag) + ": it is not a commit record of this user",
                  "left alone " + shared + "/.seedbank.journal: it is not a commit record of this user"}));
}

// --- Outputs that name inputs.

struct apart_case {
    const char *what;
    std::vector<std::string> inputs, outputs;
    // When true, the same file reached by another spelling of its path is accepted, but a link to
    // it still is not.
    bool same_name_replaces;
    const char *refused;  // the output named, or "" when accepted
};

TEST(OutputsApart, AnOutputNeverNamesAnInputNorAnotherOutput)
{
    scratch_directory dir;
    fs::create_directories(dir / "sub");
    write_file(dir / "in.png", "map");
    write_file(dir / "other.png", "map");
    fs::create_symlink("in.png", dir / "link.png");
    fs::create_hard_link(dir / "in.png", dir / "hard.png");
    // A link to a name that does not exist yet, which later shares a file with "new.png".
    fs::create_symlink("new.png", dir / "dangling.png");
    const std::string d = dir.path() + "/";
    const std::vector<apart_case> cases = {
        {"distinct files", {d + "in.png"}, {d + "out.png", d + "other.png"}, false, ""},
        {"the input itself", {d + "in.png"}, {d + "in.png"}, false, "in.png"},
        {"the input spelled otherwise", {d + "in.png"}, {d + "sub/../in.png"}, false, "sub/../in.png"},
        {"a link to the input", {d + "in.png"}, {d + "link.png"}, false, "link.png"},
        {"a hard link of the input", {d + "in.png"}, {d + "hard.png"}, false, "hard.png"},
        {"a year replacing its own map", {d + "in.png"}, {d + "sub/../in.png"}, true, ""},
        {"a year's output on another of its maps", {d + "in.png"}, {d + "link.png"}, true, "link.png"},
        {"two outputs, one file", {}, {d + "out.png", d + "sub/../out.png"}, false, "sub/../out.png"},
        {"two outputs, one through a link not yet there",
         {},
         {d + "new.png", d + "dangling.png"},
         false,
         "dangling.png"},
        {"devices are no one's file", {"/dev/null"}, {"/dev/null"}, false, ""},
    };
    for (const apart_case &c : cases) {
        const status checked = check_outputs_apart(c.inputs, c.outputs, c.same_name_replaces);
        if (std::string(c.refused).empty()) {
            EXPECT_TRUE(checked.ok()) << c.what << ": " << checked.error().reason;
        } else {
            ASSERT_FALSE(checked.ok()) << c.what;
            // The error names the refused output by its path as given.
            EXPECT_EQ(checked.error().file, d + c.refused) << c.what;
        }
    }
}

}  // namespace
