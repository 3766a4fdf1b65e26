// Every program's --help against its manual page: the options the help lists
// are the options the page documents, with the same values, and the usage
// line printed after a mistake is one the page's DIAGNOSTICS section lists.
#include <algorithm>
#include <cctype>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

struct manual_case {
    std::string name;
    std::string exe;
    std::string page;  // the configured page in the build directory
};

void PrintTo(const manual_case &c, std::ostream *out)
{
    *out << c.name;
}

// One option: its short form ('\0' when none) and the name of its value
// ("" when it takes none), lower case, so that FILE and file agree.
struct documented_option {
    char short_name = '\0';
    std::string value;
    bool operator==(const documented_option &) const = default;
};

std::ostream &operator<<(std::ostream &out, const documented_option &option)
{
    if (option.short_name != '\0')
        out << '-' << option.short_name << ' ';
    return out << (option.value.empty() ? "(no value)" : option.value);
}

// Options by long name.
using option_table = std::map<std::string, documented_option>;

std::string lower_case(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Reads a label such as "-o, --output FILE" or "--png-level N" into
// `options`; anything that does not start with an option (the "--" that
// ends the options, a pattern word) is left out.
void read_label(const std::string &label, option_table &options)
{
    std::istringstream words(label);
    std::string word;
    char short_name = '\0';
    std::string long_name;
    std::string value;
    while (words >> word) {
        if (!word.empty() && word.back() == ',')
            word.pop_back();
        if (word.size() > 2 && word.rfind("--", 0) == 0)
            long_name = word.substr(2);
        else if (word.size() == 2 && word[0] == '-' && word[1] != '-')
            short_name = word[1];
        else if (long_name.empty())
            return;
        else
            value += (value.empty() ? "" : " ") + lower_case(word);
    }
    if (!long_name.empty())
        options[long_name] = {short_name, value};
}

// The options of a --help text: the lines between "Options:" and the blank
// line after them, each a label, two spaces or more, and its help.
option_table help_options(const std::string &help)
{
    option_table options;
    bool in_options = false;
    for (const std::string &line : lines_of(help)) {
        if (line == "Options:") {
            in_options = true;
        } else if (in_options && line.empty()) {
            break;
        } else if (in_options) {
            const std::size_t start = line.find_first_not_of(' ');
            const std::size_t end = line.find("  ", start);
            read_label(line.substr(start, end - start), options);
        }
    }
    return options;
}

// The words of a roff request's line after the macro, quoted words kept
// whole.
std::vector<std::string> request_words(const std::string &line)
{
    std::vector<std::string> words;
    std::size_t at = line.find(' ');
    while (at != std::string::npos && at < line.size()) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos)
            break;
        if (line[at] == '"') {
            const std::size_t close = line.find('"', at + 1);
            words.push_back(line.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1));
            at = close == std::string::npos ? close : close + 1;
        } else {
            const std::size_t end = line.find(' ', at);
            words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end;
        }
    }
    return words;
}

// Roff text as read: "\-" a dash, "\~" a space, font changes and "\%"
// dropped.
std::string plain_text(const std::string &roff)
{
    std::string text;
    for (std::size_t i = 0; i < roff.size(); ++i) {
        if (roff[i] != '\\' || i + 1 == roff.size()) {
            text += roff[i];
            continue;
        }
        const char escape = roff[++i];
        if (escape == '-')
            text += '-';
        else if (escape == '~')
            text += ' ';
        else if (escape == 'f' && i + 1 < roff.size())
            ++i;
        else if (escape != '%' && escape != '&')
            text += escape;
    }
    return text;
}

// The text a tag line (".B word", ".BR a b", ...) shows: the font
// requests of one letter join their words with spaces, the alternating ones
// (two letters) join them without.
std::string tag_text(const std::string &line)
{
    if (line.empty() || line[0] != '.')
        return plain_text(line);
    const std::size_t macro_end = std::min(line.find(' '), line.size());
    const std::string separator = macro_end == 2 ? " " : "";
    std::string text;
    for (const std::string &word : request_words(line))
        text += (text.empty() ? "" : separator) + word;
    return plain_text(text);
}

// The lines of the section `name` of a page, without its heading.
std::vector<std::string> section_lines(const std::string &page, const std::string &name)
{
    std::vector<std::string> lines;
    bool inside = false;
    for (const std::string &line : lines_of(page)) {
        if (line.rfind(".SH ", 0) == 0) {
            std::string heading = line.substr(4);
            heading.erase(std::remove(heading.begin(), heading.end(), '"'), heading.end());
            inside = heading == name;
        } else if (inside) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The tags of the tagged paragraphs (.TP, and .TQ for a further tag of the
// same paragraph) of a section, as shown.
std::vector<std::string> section_tags(const std::string &page, const std::string &name)
{
    const std::vector<std::string> lines = section_lines(page, name);
    std::vector<std::string> tags;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == ".TP" || lines[i] == ".TQ")
            tags.push_back(tag_text(lines[i + 1]));
    return tags;
}

option_table page_options(const std::string &page)
{
    option_table options;
    for (const std::string &tag : section_tags(page, "OPTIONS"))
        read_label(tag, options);
    return options;
}

class HelpAndManual : public ::testing::TestWithParam<manual_case> {
protected:
    std::string help() const
    {
        scratch_directory dir;
        const program_result run = run_program(GetParam().exe, {"--help"}, dir.path());
        EXPECT_EQ(run.exit_status, 0);
        return run.out;
    }
    std::string page() const
    {
        EXPECT_TRUE(file_exists(GetParam().page)) << GetParam().page;
        return read_file(GetParam().page);
    }
};

}  // namespace

// The reading of labels and tags itself, on the forms the pages use.
TEST(ManualReading, ReadsTheLabelsOfHelpAndPage)
{
    const option_table help = help_options("usage: x\n\nOptions:\n"
                                           "  -o, --output FILE  write\n"
                                           "      --legend       add\n"
                                           "  --                 ends\n"
                                           "\nExit status:\n  0  fine\n");
    EXPECT_EQ(help, (option_table{{"output", {'o', "file"}}, {"legend", {}}}));
    const option_table page = page_options(".SH OPTIONS\n"
                                           ".TP\n.BR \\-o \", \" \\-\\-output \" \\fIfile\\fR\"\nWrite.\n"
                                           ".TP\n.BI \\-\\-png\\-level \" N\"\nCompress.\n"
                                           ".TP\n.B \\-\\-legend\nAdd.\n"
                                           ".TP\n.B \\-\\-\nEnd.\n"
                                           ".TP\n.BI cell \" x y count\"\nA pattern.\n"
                                           ".SH FILES\n.TP\n.B \\-\\-stats\nnot an option here\n");
    EXPECT_EQ(page, (option_table{{"output", {'o', "file"}}, {"png-level", {'\0', "n"}}, {"legend", {}}}));
}

// Every option of --help is documented in the page's OPTIONS section, with
// its short form and its value, and the page documents no other option.
TEST_P(HelpAndManual, PageDocumentsExactlyTheOptionsOfTheHelp)
{
    const option_table listed = help_options(help());
    const option_table documented = page_options(page());
    ASSERT_FALSE(listed.empty()) << "no options read from --help";
    for (const auto &[name, option] : listed) {
        const auto found = documented.find(name);
        if (found == documented.end())
            ADD_FAILURE() << "--" << name << " is in --help but not in the OPTIONS of " << GetParam().page;
        else
            EXPECT_EQ(found->second, option) << "--" << name << ": the page differs from --help";
    }
    for (const auto &[name, option] : documented)
        EXPECT_TRUE(listed.contains(name))
            << "--" << name << " is in the OPTIONS of " << GetParam().page << " but not in --help";
}

// The usage line a refused command line prints is one of the messages the
// page's DIAGNOSTICS section lists.
TEST_P(HelpAndManual, PageListsTheUsageOfARefusal)
{
    scratch_directory dir;
    const program_result run = run_program(GetParam().exe, {"--no-such-option"}, dir.path());
    ASSERT_EQ(run.exit_status, 1);
    const std::vector<std::string> err = lines_of(run.err);
    ASSERT_GE(err.size(), 2u) << run.err;
    const std::string usage = err[1];
    ASSERT_EQ(usage.rfind("usage: " + GetParam().name, 0), 0u) << run.err;
    const std::vector<std::string> diagnostics = section_tags(page(), "DIAGNOSTICS");
    EXPECT_TRUE(std::ranges::find(diagnostics, usage) != diagnostics.end())
        << "'" << usage << "' is not among the DIAGNOSTICS of " << GetParam().page;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, HelpAndManual,
    ::testing::Values(manual_case{"winter", WINTER_EXE, SEEDBANK_BUILD_DIR "/distribute/winter.1"},
                      manual_case{"generate", GENERATE_EXE, SEEDBANK_BUILD_DIR "/generate/generate.1"},
                      manual_case{"blockmap", BLOCKMAP_EXE, SEEDBANK_BUILD_DIR "/summarize/blockmap.1"},
                      manual_case{"stepmap", STEPMAP_EXE, SEEDBANK_BUILD_DIR "/summarize/stepmap.1"},
                      manual_case{"mkmap", MKMAP_EXE, SEEDBANK_BUILD_DIR "/tools/mkmap.1"},
                      manual_case{"seedrain", SEEDRAIN_EXE, SEEDBANK_BUILD_DIR "/tools/seedrain.1"},
                      manual_case{"fieldmap", FIELDMAP_EXE, SEEDBANK_BUILD_DIR "/tools/fieldmap.1"}),
    [](const auto &instance) { return instance.param.name; });
