// A year that is killed at any moment either happened entirely or not at
// all.  `winter 7 7` (the same label in and out, so the year's outputs
// replace its inputs) is killed with SIGKILL at every step of its commit,
// from outside, by strace's fault injection, and at several moments of a
// real run.  After each kill the directory holds either the old year or the
// whole new one; the next run leaves no stray file, and rerunning a year
// that did not happen gives the uninterrupted year byte for byte.  A year
// whose stats file lies in another directory than its maps is killed the
// same way, and put right by a program that looks at only one of the two
// directories, from yet another working directory: both are then undone or
// both whole.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path year_case = fs::path(GOLDEN_CASES_DIR) / "winter_small_same_label";

using directory_state = std::map<std::string, std::string>;

directory_state stored(const fs::path &directory)
{
    return fs::exists(directory) ? snapshot(directory.string()) : directory_state{};
}

// The directory before the year: its six maps.  After it: the six maps with
// the five dormant maps replaced, and the seedling list.
const directory_state &old_year()
{
    static const directory_state state = stored(year_case / "input");
    return state;
}

const directory_state &new_year()
{
    static const directory_state state = [] {
        directory_state whole = old_year();
        for (const auto &[name, content] : stored(year_case / "output"))
            whole[name] = content;
        return whole;
    }();
    return state;
}

void copy_old_year(const scratch_directory &dir)
{
    fs::copy(year_case / "input", dir.path(), fs::copy_options::recursive);
}

std::vector<std::string> stray_files(const std::string &directory)
{
    std::vector<std::string> strays;
    for (const auto &[name, content] : snapshot(directory))
        if (name.rfind(".seedbank", 0) == 0)
            strays.push_back(name);
    return strays;
}

// What a killed year must have left, once the next program that writes
// into the directory has rolled back a commit cut short: the old year or
// the whole new one, and nothing else; and what the next runs put right.
void expect_all_or_nothing(const scratch_directory &dir)
{
    program_result summary = run_program(BLOCKMAP_EXE, {"Dorm1_Yr7.png"}, dir.path());
    EXPECT_EQ(summary.exit_status, 0) << summary.err;
    fs::remove(dir / "summary.png");
    const directory_state after_recovery = stored(dir.path());
    const bool untouched = after_recovery == old_year();
    const bool whole = after_recovery == new_year();
    ASSERT_TRUE(untouched || whole) << "the year is neither undone nor whole";

    if (untouched) {
        // The year did not happen: rerunning it is right and gives the year.
        program_result rerun = run_program(WINTER_EXE, {"7", "7"}, dir.path());
        EXPECT_EQ(rerun.exit_status, 0) << rerun.err;
        EXPECT_EQ(rerun.out, read_file((year_case / "stdout").string()));
    }
    EXPECT_TRUE(stored(dir.path()) == new_year()) << "the year after the next run differs from an uninterrupted year";
    EXPECT_EQ(stray_files(dir.path()), std::vector<std::string>{});
}

// Whether `directory` holds a commit record, `.seedbank.TAG.journal`.
bool holds_a_commit_record(const std::string &directory)
{
    const std::string prefix = ".seedbank.";
    const std::string suffix = ".journal";
    for (const auto &[name, content] : snapshot(directory))
        if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix))
            return true;
    return false;
}

struct injected_syscall {
    const char *name;
};

void PrintTo(const injected_syscall &c, std::ostream *out)
{
    *out << c.name;
}

// How often an uninterrupted year makes the system call `name`.
int calls_in_a_year(const std::string &name)
{
    scratch_directory dir;
    copy_old_year(dir);
    program_result traced = run_program(STRACE_EXE, {"-f", "-qq", "-o", dir / "trace", "-e", "trace=" + name,
                                                     WINTER_EXE, "7", "7"},
                                        dir.path());
    EXPECT_EQ(traced.exit_status, 0) << traced.err;
    int calls = 0;
    for (const std::string &line : lines_of(read_file(dir / "trace")))
        if (line.find(name + "(") != std::string::npos)
            ++calls;
    return calls;
}

class CommitKilled : public ::testing::TestWithParam<injected_syscall> {};

// Every call of the kind, from the first to the last, is a moment the kill
// can strike; the commit's steps are all among them.
TEST_P(CommitKilled, AtEveryCallTheYearIsUndoneOrWhole)
{
    const std::string name = GetParam().name;
    const int calls = calls_in_a_year(name);
    ASSERT_GT(calls, 0);
    for (int when = 1; when <= calls; ++when) {
        SCOPED_TRACE("killed at " + name + " call " + std::to_string(when) + " of " + std::to_string(calls));
        scratch_directory dir;
        copy_old_year(dir);
        program_result killed = run_program(
            STRACE_EXE,
            {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + name,
             "-e", "inject=" + name + ":signal=KILL:when=" + std::to_string(when), WINTER_EXE, "7", "7"},
            dir.path());
        EXPECT_NE(killed.exit_status, 0);
        expect_all_or_nothing(dir);
    }
}

// The calls a commit makes to change a directory and to make the change last.
const injected_syscall commit_calls[] = {{"linkat"}, {"renameat"}, {"unlinkat"}, {"fsync"}};

INSTANTIATE_TEST_SUITE_P(Steps, CommitKilled, ::testing::ValuesIn(commit_calls),
                         [](const ::testing::TestParamInfo<injected_syscall> &case_info) {
                             return std::string(case_info.param.name);
                         });

// Starts winter 7 7 in `dir` and kills it with SIGKILL after `delay`.
void kill_year_after(const scratch_directory &dir, std::chrono::microseconds delay)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int null_device = open("/dev/null", O_RDWR);
        if (null_device < 0 || chdir(dir.path().c_str()) != 0)
            _exit(127);
        dup2(null_device, 1);
        dup2(null_device, 2);
        execl(WINTER_EXE, WINTER_EXE, "7", "7", static_cast<char *>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(delay);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}

TEST(YearKilled, AtSeveralMomentsOfARealRunTheYearIsUndoneOrWhole)
{
    scratch_directory timing;
    copy_old_year(timing);
    const auto start = std::chrono::steady_clock::now();
    program_result whole = run_program(WINTER_EXE, {"7", "7"}, timing.path());
    ASSERT_EQ(whole.exit_status, 0);
    const auto duration =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    for (int percent : {5, 25, 50, 75, 90, 97, 99, 100, 103}) {
        SCOPED_TRACE("killed after " + std::to_string(percent) + " % of a year's time");
        scratch_directory dir;
        copy_old_year(dir);
        kill_year_after(dir, duration * percent / 100);
        expect_all_or_nothing(dir);
    }
}

// A commit record left by a killed run is rolled back by the next program
// writing into the directory, which says so in one line.
TEST(YearKilled, TheRollBackIsReportedOnStandardError)
{
    scratch_directory dir;
    copy_old_year(dir);
    run_program(STRACE_EXE,
                {"-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat", "-e", "inject=renameat:signal=KILL:when=3",
                 WINTER_EXE, "7", "7"},
                dir.path());
    ASSERT_TRUE(holds_a_commit_record(dir.path()));
    program_result next = run_program(WINTER_EXE, {"7", "7"}, dir.path());
    EXPECT_EQ(next.exit_status, 0);
    EXPECT_EQ(next.err, "winter: rolled back an interrupted commit of 6 files in .: they are as they were before "
                        "that run\n");
    EXPECT_TRUE(stored(dir.path()) == new_year());
}

// --- A year whose outputs lie in several directories. ---
//
// A commit spans every directory its outputs lie in, and whichever program
// next looks at any one of them, from whatever working directory, puts the
// whole commit right: a year killed half committed is rolled back in the
// directories that program never looks at, too.

// A year laid out below a field directory: the directories its outputs lie
// in, and where and how winter runs it.  The maps always lie in maps/; a
// stats file, when there is one, replaces an earlier one, so that rolling
// back has a file to bring back there as well.
struct year_layout {
    std::string run_in;                    // winter's working directory, below the field
    std::vector<std::string> arguments;    // winter's
    std::vector<std::string> directories;  // below the field
    bool earlier_stats = false;            // stats/year.csv exists before the year
};

const year_layout maps_only{"maps", {"7", "7"}, {"maps"}};
const year_layout maps_and_stats{".",
                                 {"--input-dir", "maps", "--output-dir", "maps", "--stats", "stats/year.csv", "7", "7"},
                                 {"maps", "stats"},
                                 true};

const std::string earlier_stats_record = "input_label,output_label,seed\n6,7,911\n";

// Makes `root`/field with the old year in it; returns the field's path.
std::string set_up_field(const scratch_directory &root, const year_layout &layout)
{
    const std::string field = root / "field";
    for (const std::string &directory : layout.directories)
        fs::create_directories(field + "/" + directory);
    fs::copy(year_case / "input", field + "/maps", fs::copy_options::recursive);
    if (layout.earlier_stats)
        write_file(field + "/stats/year.csv", earlier_stats_record);
    return field;
}

bool is_helper_file(const std::string &name)
{
    return fs::path(name).filename().string().starts_with(".seedbank");
}

// The field as its user sees it: every directory and file, the helper files
// left out.
directory_state visible(const directory_state &state)
{
    directory_state shown;
    for (const auto &[name, content] : state)
        if (!is_helper_file(name))
            shown.emplace(name, content);
    return shown;
}

// Runs the year in `field` under strace with `strace_options`.  strace
// counts the calls for its injections per thread, and the commit is the
// main thread's work, so the threads the year starts are not traced.
program_result run_traced(const std::string &field, const year_layout &layout, std::vector<std::string> strace_options)
{
    strace_options.push_back(WINTER_EXE);
    strace_options.insert(strace_options.end(), layout.arguments.begin(), layout.arguments.end());
    return run_program(STRACE_EXE, strace_options, field + "/" + layout.run_in);
}

// A year that nothing interrupts: the field before and after it, the run,
// and the commit's system calls its main thread made, as strace shows them.
struct uninterrupted_year {
    directory_state before;
    directory_state after;
    program_result run;
    std::vector<std::string> calls;

    int calls_of(const std::string &name) const
    {
        return static_cast<int>(std::count_if(
            calls.begin(), calls.end(), [&name](const std::string &line) { return line.starts_with(name + "("); }));
    }
};

const uninterrupted_year &uninterrupted(const year_layout &layout)
{
    static std::map<const year_layout *, uninterrupted_year> years;
    if (auto known = years.find(&layout); known != years.end())
        return known->second;
    scratch_directory root;
    const std::string field = set_up_field(root, layout);
    std::string traced = "trace=";
    for (const injected_syscall &call : commit_calls)
        traced += std::string(call.name) + ",";
    traced.pop_back();
    uninterrupted_year year;
    year.before = stored(field);
    year.run = run_traced(field, layout, {"-qq", "-o", root / "trace", "-e", traced});
    year.after = stored(field);
    year.calls = lines_of(read_file(root / "trace"));
    return years.emplace(&layout, year).first->second;
}

// A program run from the directory that holds the field, which recovers one
// directory of the field before it does its work: a reader of a map there,
// or a writer of a file there (removed again after it).
struct recovering_run {
    std::string directory;  // below the field
    std::string program;
    std::vector<std::string> arguments;
    std::string written;  // below the field; empty when it writes outside the field
};

const recovering_run read_a_map{"maps", BLOCKMAP_EXE, {"-o", "summary.png", "field/maps/Dorm1_Yr7.png"}, ""};
const recovering_run write_into_stats{
    "stats", MKMAP_EXE, {"field/stats/junk.png", "1", "1", "empty"}, "stats/junk.png"};

// The programs that look at the field after a kill, in their order.
struct recovery_route {
    const char *name;
    const year_layout *layout;
    std::vector<recovering_run> runs;
};

const recovery_route recovery_routes[] = {
    {"OneDirectoryReadFromElsewhere", &maps_only, {read_a_map}},
    {"MapsAndStatsMapsFirst", &maps_and_stats, {read_a_map, write_into_stats}},
    {"MapsAndStatsStatsFirst", &maps_and_stats, {write_into_stats, read_a_map}},
};

void PrintTo(const recovery_route &route, std::ostream *out)
{
    *out << route.name;
}

// After a kill: the first program makes its directory clean and leaves the
// whole field, every directory of it, either as it was before the year or as
// the whole year made it.  Once every directory has been looked at, no helper
// file is left anywhere, and rerunning a year that did not happen gives the
// uninterrupted year byte for byte.
void expect_all_or_nothing_everywhere(const scratch_directory &root, const recovery_route &route)
{
    const year_layout &layout = *route.layout;
    const uninterrupted_year &year = uninterrupted(layout);
    const std::string field = root / "field";
    directory_state first_seen;
    for (const recovering_run &recovery : route.runs) {
        SCOPED_TRACE("recovered by " + fs::path(recovery.program).filename().string() + " in " + recovery.directory);
        program_result run = run_program(recovery.program, recovery.arguments, root.path());
        EXPECT_EQ(run.exit_status, 0) << run.err;
        if (!recovery.written.empty())
            fs::remove(field + "/" + recovery.written);
        EXPECT_EQ(stray_files(field + "/" + recovery.directory), std::vector<std::string>{});
        const directory_state seen = visible(stored(field));
        if (&recovery == &route.runs.front()) {
            first_seen = seen;
            const bool untouched = seen == visible(year.before);
            ASSERT_TRUE(untouched || seen == visible(year.after)) << "the year is neither undone nor whole";
            if (run.err.find("rolled back") != std::string::npos) {
                EXPECT_TRUE(untouched) << "reported a roll back of a year that stands: " << run.err;
            }
        } else {
            EXPECT_TRUE(seen == first_seen) << "looking at another directory changed the year";
        }
    }
    for (const std::string &directory : layout.directories) {
        EXPECT_EQ(stray_files(field + "/" + directory), std::vector<std::string>{}) << "in " << directory;
    }

    if (first_seen == visible(year.before)) {
        program_result rerun = run_program(WINTER_EXE, layout.arguments, field + "/" + layout.run_in);
        EXPECT_EQ(rerun.exit_status, 0) << rerun.err;
        EXPECT_EQ(rerun.out, year.run.out);
    }
    EXPECT_TRUE(stored(field) == year.after) << "the field after the next run differs from an uninterrupted year";
}

class CommitKilledAcrossDirectories : public ::testing::TestWithParam<std::tuple<recovery_route, injected_syscall>> {};

TEST_P(CommitKilledAcrossDirectories, AtEveryCallTheWholeYearIsUndoneOrWholeInEveryDirectory)
{
    const auto &[route, call] = GetParam();
    const year_layout &layout = *route.layout;
    const uninterrupted_year &year = uninterrupted(layout);
    ASSERT_EQ(year.run.exit_status, 0) << year.run.err;
    // The uninterrupted year is the golden one, wherever its files lie.
    for (const auto &[name, content] : new_year()) {
        ASSERT_TRUE(year.after.contains("maps/" + name) && year.after.at("maps/" + name) == content) << name;
    }
    if (layout.earlier_stats) {
        ASSERT_NE(year.after.at("stats/year.csv"), earlier_stats_record);
    }

    const std::string name = call.name;
    const int calls = year.calls_of(name);
    ASSERT_GT(calls, 0);
    for (int when = 1; when <= calls; ++when) {
        SCOPED_TRACE("killed at " + name + " call " + std::to_string(when) + " of " + std::to_string(calls));
        scratch_directory root;
        const std::string field = set_up_field(root, layout);
        const std::string inject = "inject=" + name + ":signal=KILL:when=" + std::to_string(when);
        program_result killed =
            run_traced(field, layout, {"-qq", "-o", "/dev/null", "-e", "trace=" + name, "-e", inject});
        EXPECT_NE(killed.exit_status, 0);
        expect_all_or_nothing_everywhere(root, route);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, CommitKilledAcrossDirectories,
                         ::testing::Combine(::testing::ValuesIn(recovery_routes), ::testing::ValuesIn(commit_calls)),
                         [](const ::testing::TestParamInfo<std::tuple<recovery_route, injected_syscall>> &case_info) {
                             return std::string(std::get<0>(case_info.param).name) + "_" +
                                    std::get<1>(case_info.param).name;
                         });

}  // namespace
