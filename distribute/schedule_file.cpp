/*
 * Parses tab-separated cohort schedules into single-precision probability tables, either one
 * six-cohort table or one per listed habitat class. Text is first cut into numbered content lines;
 * the first of them is the header, whose column layout then drives parse_row for every later line.
 * A habitat column sends the rows to parse_habitat_rows, keyed by (habitat, cohort); otherwise up
 * to six rows fill the table by name or by position. Every refusal is a failure of kind schedule
 * carrying the file name and a reason located at a line where one applies, and parsing stops at
 * the first.
 */
#include "schedule_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "cohort_schedule.h"
#include "table_words.h"

namespace seedbank::distribute {

namespace {

// A schedule is a few hundred bytes; anything far larger is not one, and
// reading stops there instead of swallowing a device or a huge file.
constexpr std::size_t largest_schedule_file = 64 * 1024;

enum class column { cohort, d_prob, pred, habitat };

// The header's columns in file order, so that field i of every row is read as columns[i].
struct header_layout {
    std::vector<column> columns;
    bool keyed = false;     // has a cohort column
    bool by_habitat = false;  // has a habitat column
};

struct line_view {
    int number;
    std::string_view text;
};

// Every tab starts a new field, so an empty line gives one empty field and "a\t\tb" gives three:
// "a", an empty one and "b"; a trailing tab adds a trailing empty field that counts toward the
// row's field count.
std::vector<std::string_view> split_fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::string_view::size_type start = 0;
    while (true) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

// The lines that carry content, numbered from 1 as in the file.
std::vector<line_view> content_lines(std::string_view text)
{
    std::vector<line_view> lines;
    int number = 0;
    std::string_view::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line.front() != '#')
            lines.push_back({number, line});
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

std::string located(const std::string &file_name, int line, const std::string &reason)
{
    return file_name + ":" + std::to_string(line) + ": " + reason;
}

std::optional<header_layout> parse_header(const line_view &line, const std::string &file_name, std::string &reason)
{
    header_layout layout;
    // Indexed by the column enum, so seen[0] is cohort and seen[3] habitat, as read below for
    // keyed and by_habitat.
    bool seen[4] = {false, false, false, false};
    for (std::string_view field : split_fields(line.text)) {
        column kind;
        if (field == "cohort")
            kind = column::cohort;
        else if (field == "d_prob")
            kind = column::d_prob;
        else if (field == "pred")
            kind = column::pred;
        else if (field == "habitat")
            kind = column::habitat;
        else {
            reason = located(file_name, line.number,
                             "unknown column '" + std::string(field) + "' (the columns are cohort, d_prob, pred)");
            return std::nullopt;
        }
        const auto index = static_cast<std::size_t>(kind);
        if (seen[index]) {
            reason = located(file_name, line.number, "column '" + std::string(field) + "' appears twice");
            return std::nullopt;
        }
        seen[index] = true;
        layout.columns.push_back(kind);
    }
    for (column required : {column::d_prob, column::pred}) {
        if (!seen[static_cast<std::size_t>(required)]) {
            reason = located(file_name, line.number,
                             std::string("the header has no column '") +
                                 (required == column::d_prob ? "d_prob" : "pred") + "'");
            return std::nullopt;
        }
    }
    layout.keyed = seen[0];
    layout.by_habitat = seen[3];
    if (layout.by_habitat && !layout.keyed) {
        reason = located(file_name, line.number, "a habitat column needs a cohort column");
        return std::nullopt;
    }
    return layout;
}

// A probability as the C float literal of the same text: strtof, the whole
// field, no blanks, a number in [0, 1].
std::optional<float> parse_probability(std::string_view field, std::string &problem)
{
    const std::string text(field);
    if (text.empty()) {
        problem = "an empty value";
        return std::nullopt;
    }
    // strtof skips leading blanks and may stop early, so the value is taken only when the text
    // starts with no blank and the conversion consumed every character; end == c_str catches text
    // with no number at all.
    char *end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (std::isspace(static_cast<unsigned char>(text.front())) || end != text.c_str() + text.size() ||
        end == text.c_str()) {
        problem = "'" + text + "' is not a number";
        return std::nullopt;
    }
    if (std::isnan(value)) {
        problem = "'" + text + "' is not a number (NaN)";
        return std::nullopt;
    }
    // Written as a negated range test so that any value outside [0, 1], infinity included, is
    // refused.
    if (!(value >= 0.0f && value <= 1.0f)) {
        problem = "'" + text + "' lies outside [0, 1]";
        return std::nullopt;
    }
    return value;
}

std::optional<int> cohort_index(std::string_view name)
{
    // Linear search over cohort_names, so a name's index is its slot oldest first: "dorm5" gives
    // 0, "fresh" 5; the text must match exactly.
    for (std::size_t k = 0; k < cohort_names.size(); ++k)
        if (name == cohort_names[k])
            return static_cast<int>(k);
    return std::nullopt;
}

// What one row says: its cohort (the next in order when unkeyed), its
// habitat class (0 without a habitat column) and its probabilities.
struct parsed_row {
    int cohort = 0;
    int habitat = 0;
    cohort_probabilities values{};
};

bool parse_row(const line_view &line, const header_layout &layout, int row, parsed_row &parsed,
               const std::string &file_name, std::string &reason)
{
    const std::vector<std::string_view> fields = split_fields(line.text);
    // A missing or extra tab is refused before any field is read, reporting both counts.
    if (fields.size() != layout.columns.size()) {
        reason = located(file_name, line.number,
                         std::to_string(fields.size()) + " fields where the header has " +
                             std::to_string(layout.columns.size()));
        return false;
    }
    // Without a cohort column the row's position is its cohort, 0 oldest; a cohort field
    // overwrites it.
    parsed.cohort = row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (layout.columns[i] == column::cohort) {
            const std::optional<int> index = cohort_index(fields[i]);
            if (!index) {
                reason = located(file_name, line.number,
                                 "unknown cohort '" + std::string(fields[i]) +
                                     "' (the cohorts are dorm5, dorm4, dorm3, dorm2, dorm1, fresh)");
                return false;
            }
            parsed.cohort = *index;
            continue;
        }
        if (layout.columns[i] == column::habitat) {
            const std::optional<int> habitat = class_number(fields[i]);
            if (!habitat) {
                reason = located(file_name, line.number,
                                 "habitat: '" + std::string(fields[i]) + "' is not a whole number from 0 to 255");
                return false;
            }
            parsed.habitat = *habitat;
            continue;
        }
        std::string problem;
        const std::optional<float> value = parse_probability(fields[i], problem);
        if (!value) {
            const char *name = layout.columns[i] == column::d_prob ? "d_prob" : "pred";
            reason = located(file_name, line.number, std::string(name) + ": " + problem);
            return false;
        }
        (layout.columns[i] == column::d_prob ? parsed.values.d_prob : parsed.values.pred) = *value;
    }
    return true;
}

// The line number of the file's last line, where a file that ends too soon
// is located.
int last_line_of(std::string_view text)
{
    // The count of line feeds, plus one when the last line has none: "a\nb" and "a\nb\n" both give
    // 2, empty text gives 0.
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) +
           (text.empty() || text.back() == '\n' ? 0 : 1);
}

// The rows of a schedule with a habitat column: any number, keyed by
// (habitat, cohort), each pair once, six cohorts for every class listed.
bool parse_habitat_rows(std::span<const line_view> rows, const header_layout &layout, std::string_view text,
                        habitat_schedule &schedule, const std::string &file_name, std::string &reason)
{
    // filled marks each (class, cohort) pair seen, for the duplicate check here and the
    // completeness check after all rows.
    std::array<std::array<bool, 6>, 256> filled{};
    for (const line_view &line : rows) {
        parsed_row parsed;
        // Row 0 is passed because parse_header guarantees a cohort column here, which always sets
        // the cohort.
        if (!parse_row(line, layout, 0, parsed, file_name, reason))
            return false;
        const auto habitat = static_cast<std::size_t>(parsed.habitat);
        const auto slot = static_cast<std::size_t>(parsed.cohort);
        if (filled[habitat][slot]) {
            reason = located(file_name, line.number,
                             "habitat " + std::to_string(parsed.habitat) + ", cohort '" + cohort_names[slot] +
                                 "' appears twice");
            return false;
        }
        // first_line keeps the class's earliest row, where a missing cohort is later reported.
        if (!schedule.listed[habitat]) {
            schedule.listed[habitat] = true;
            schedule.first_line[habitat] = line.number;
        }
        filled[habitat][slot] = true;
        schedule.classes[habitat][slot] = parsed.values;
    }
    // Checked after the loop, which does nothing on no rows; the reason points at the file's last
    // line.
    if (rows.empty()) {
        reason = located(file_name, last_line_of(text), "the file ends before any habitat row");
        return false;
    }
    // Classes are checked in ascending number and cohorts oldest first, so the first gap in that
    // order is the one reported.
    for (std::size_t habitat = 0; habitat < filled.size(); ++habitat) {
        if (!schedule.listed[habitat])
            continue;
        for (std::size_t slot = 0; slot < 6; ++slot)
            if (!filled[habitat][slot]) {
                reason = located(file_name, schedule.first_line[habitat],
                                 "habitat " + std::to_string(habitat) + " has no row for cohort '" +
                                     cohort_names[slot] + "'");
                return false;
            }
    }
    return true;
}

}  // namespace

cohort_probability_table built_in_probabilities()
{
    cohort_probability_table table{};
    for (std::size_t k = 0; k < table.size(); ++k)
        table[k] = {cohort_schedule[k].d_prob, cohort_schedule[k].pred};
    return table;
}

outcome<schedule_contents> parse_schedule_contents(std::string_view text, const std::string &file_name)
{
    std::string reason;
    // Every refusal reads the shared reason, which the helpers below fill in before returning
    // false or nullopt.
    const auto refused = [&] { return failure{failure::kind::schedule, file_name, reason}; };
    const std::vector<line_view> lines = content_lines(text);
    // A file of only blank and comment lines has no line to locate, so its reason carries just the
    // file name.
    if (lines.empty()) {
        reason = file_name + ": no header line (cohort, d_prob, pred)";
        return refused();
    }
    const std::optional<header_layout> layout = parse_header(lines.front(), file_name, reason);
    if (!layout)
        return refused();

    schedule_contents contents;
    contents.header_line = lines.front().number;
    // The habitat case returns with cohorts left all zero; callers tell the two apart by whether
    // habitats is null.
    if (layout->by_habitat) {
        auto habitats = std::make_shared<habitat_schedule>();
        if (!parse_habitat_rows(std::span(lines).subspan(1), *layout, text, *habitats, file_name, reason))
            return refused();
        contents.habitats = std::move(habitats);
        return contents;
    }
    std::array<bool, 6> filled{};
    const int rows = static_cast<int>(lines.size()) - 1;
    for (int row = 0; row < rows; ++row) {
        const line_view &line = lines[static_cast<std::size_t>(row) + 1];
        // A seventh row is refused at its own line before it is parsed.
        if (row >= 6) {
            reason = located(file_name, line.number, "more than six cohort rows");
            return refused();
        }
        parsed_row parsed;
        if (!parse_row(line, *layout, row, parsed, file_name, reason))
            return refused();
        const auto slot = static_cast<std::size_t>(parsed.cohort);
        // Only a cohort column can repeat a slot, since without one each row takes its own
        // position.
        if (filled[slot]) {
            reason = located(file_name, line.number, std::string("cohort '") + cohort_names[slot] + "' appears twice");
            return refused();
        }
        filled[slot] = true;
        contents.cohorts[slot] = parsed.values;
    }
    // With exactly six rows and no duplicate, every slot is filled: unkeyed rows take 0..5 and six
    // distinct keys cover all six names.
    if (rows < 6) {
        reason = located(file_name, last_line_of(text),
                         "the file ends after " + std::to_string(rows) + " cohort rows; six are needed");
        return refused();
    }
    return contents;
}

outcome<cohort_probability_table> parse_schedule(std::string_view text, const std::string &file_name)
{
    outcome<schedule_contents> contents = parse_schedule_contents(text, file_name);
    if (!contents)
        return contents.error();
    // The table alone cannot carry per-class values, so a habitat schedule is refused at its
    // header line.
    if (contents.value().habitats)
        return failure{failure::kind::schedule, file_name,
                       located(file_name, contents.value().header_line, habitat_column_without_map)};
    return contents.value().cohorts;
}

outcome<schedule_contents> read_schedule_contents(const std::string &path)
{
    const auto refused = [&](const std::string &what) {
        return failure{failure::kind::schedule, path, path + ": " + what};
    };
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return refused(std::strerror(errno));
    // Reading one byte past the limit tells an oversized file from one of exactly the limit's size
    // in a single fread, without reading the rest of it.
    std::string text(largest_schedule_file + 1, '\0');
    const std::size_t size = std::fread(text.data(), 1, text.size(), file.get());
    // A read error is reported with the system's reason; a short read without one is taken as the
    // whole file.
    if (std::ferror(file.get()))
        return refused(std::strerror(errno));
    if (size > largest_schedule_file)
        return refused("larger than " + std::to_string(largest_schedule_file) + " bytes, not a schedule");
    text.resize(size);
    return parse_schedule_contents(text, path);
}

// A habitat schedule is refused here as in parse_schedule, located at the header line of the file
// that was read.
outcome<cohort_probability_table> read_schedule_file(const std::string &path)
{
    outcome<schedule_contents> contents = read_schedule_contents(path);
    if (!contents)
        return contents.error();
    if (contents.value().habitats)
        return failure{failure::kind::schedule, path,
                       located(path, contents.value().header_line, habitat_column_without_map)};
    return contents.value().cohorts;
}

}  // namespace seedbank::distribute
