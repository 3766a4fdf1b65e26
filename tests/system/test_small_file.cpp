// Small files read whole: what lies at the name decides, and nothing waits.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "program_run.h"
#include "small_file.h"

using namespace seedbank;

namespace {

// One planted path and its expected outcome; plant puts whatever the case needs at the path, and
// for the missing case puts nothing at all.
struct small_file_case {
    const char *name;
    void (*plant)(const std::string &path);
    std::string reason;  // empty: read, with the text "abc"
};

// Lets GoogleTest name a failing case by its name field instead of printing the struct's bytes.
void PrintTo(const small_file_case &c, std::ostream *out)
{
    *out << c.name;
}

class SmallFile : public ::testing::TestWithParam<small_file_case> {};

TEST_P(SmallFile, IsReadOrRefusedWithItsReason)
{
    const small_file_case &c = GetParam();
    scratch_directory dir;
    // Each case gets a fresh scratch directory, so what one case planted never lies at the next
    // case's path.
    const std::string path = dir / "table";
    c.plant(path);
    // The limit is 4 bytes: "abc" is 3 and is read, "abcde" is 5 and is refused with the reason
    // passed here.
    const outcome<std::string> read = read_small_file(path, 4, "is larger than a table can be");
    if (c.reason.empty()) {
        ASSERT_TRUE(read.ok()) << read.error().reason;
        EXPECT_EQ(read.value(), "abc");
        return;
    }
    ASSERT_FALSE(read.ok());
    // A refusal names the path it concerns as well as the reason.
    EXPECT_EQ(read.error().file, path);
    EXPECT_EQ(read.error().reason, c.reason);
}

// The missing case expects the system's own text; the fifo has no writer, so opening it for
// reading would block, and it must be refused for what it is.
INSTANTIATE_TEST_SUITE_P(
    Plants, SmallFile,
    ::testing::Values(
        small_file_case{"regular", [](const std::string &path) { write_file(path, "abc"); }, ""},
        small_file_case{"beyond_the_limit", [](const std::string &path) { write_file(path, "abcde"); },
                        "is larger than a table can be"},
        small_file_case{"missing", [](const std::string &) {}, "No such file or directory"},
        small_file_case{"fifo", [](const std::string &path) { ::mkfifo(path.c_str(), 0600); },
                        "is not a regular file"},
        small_file_case{"directory", [](const std::string &path) { std::filesystem::create_directory(path); },
                        "is not a regular file"}),
    [](const auto &instance) { return std::string(instance.param.name); });

// A sidecar that is not there is no failure: nothing is read.
TEST(SmallFileIfThere, MissingIsNothing)
{
    scratch_directory dir;
    const outcome<std::optional<std::string>> read = read_small_file_if_there(dir / "none", 4, "too large");
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read.value().has_value());
    // A path below a regular file cannot exist either, and counts as absent just like a missing
    // name.
    write_file(dir / "plain", "abc");
    const outcome<std::optional<std::string>> under_a_file =
        read_small_file_if_there(dir / "plain/deeper", 4, "too large");
    ASSERT_TRUE(under_a_file.ok());
    EXPECT_FALSE(under_a_file.value().has_value());
}

}  // namespace
