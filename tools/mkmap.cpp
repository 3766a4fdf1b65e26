// mkmap: writes seed maps for fixtures, demonstrations and benchmarks.
//
// The map is a palette image with all 256 greys allocated in index order, so
// every pixel's index is its seed count; were fewer entries allocated, the
// image library would compact the palette on writing and renumber the counts.
// A random map depends on its seed alone: the same command line always writes
// the same file.  With --like, the map takes the georeference of another map,
// its sidecar committed with it.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gd.h>

#include "command_line.h"
#include "georeference.h"
#include "number_words.h"
#include "output_file.h"
#include "program_edge.h"
#include "random.h"
#include "seed_map.h"

using namespace seedbank;

namespace {

const char usage_text[] = "usage: mkmap FILE WIDTH HEIGHT PATTERN\n"
                          "Writes a seed map of WIDTH x HEIGHT pixels (1 to 16384) to FILE; PATTERN is one of\n"
                          "  empty                        every pixel 0\n"
                          "  cell X Y COUNT [X Y COUNT]...  the listed pixels hold COUNT (0 to 255), the rest 0\n"
                          "  constant VALUE               every pixel, row 0 and column 0 included, holds VALUE\n"
                          "  random FRACTION MIN MAX SEED each pixel, row 0 and column 0 included, is occupied\n"
                          "                               with probability FRACTION (0 to 1) and then holds a\n"
                          "                               count drawn uniformly from MIN..MAX (0 to 255); SEED\n"
                          "                               (1 to 2147483646) fixes the draws\n"
                          "  checker MIN MAX SEED         every other pixel, those whose x + y is even, holds\n"
                          "                               a count drawn uniformly from MIN..MAX; the rest 0\n";

const seedbank::program_description mkmap_program = {
    .name = "mkmap",
    .usage = usage_text,
    .synopsis = "FILE WIDTH HEIGHT PATTERN [WORD]...",
    .description = std::string(usage_text).substr(std::string(usage_text).find('\n') + 1) +
                   "The same command line always writes the same file.  Nothing is printed on\n"
                   "success.\n",
    .options = {seedbank::help_option(), seedbank::version_option(),
                {'\0', "like", "MAP", "give the new map the georeference of MAP (its sidecar MAP.aux.xml)"}},
    .required_arguments = 4,
    .exit_status = "  0  the map was written\n"
                   "  1  a word is out of range, the map could not be written, or the command line\n"
                   "     was wrong; no earlier file was replaced\n",
};

using words = std::vector<std::string>;

// A word out of range: "NAME must be ..., not 'WORD'".
failure refusal(const std::string &what, const std::string &word)
{
    return {failure::kind::argument, "", what + ", not '" + word + "'"};
}

outcome<long> parse_integer(const std::string &word, long low, long high, const std::string &name)
{
    return whole_number(
        word, low, high,
        refusal(name + " must be an integer from " + std::to_string(low) + " to " + std::to_string(high), word));
}

// The words after the pattern's name: X Y COUNT triples.
status fill_cells(gdImagePtr map, const words &cells)
{
    for (std::size_t i = 0; i + 2 < cells.size(); i += 3) {
        const outcome<long> x = parse_integer(cells[i], 0, gdImageSX(map) - 1, "X");
        if (!x)
            return x.error();
        const outcome<long> y = parse_integer(cells[i + 1], 0, gdImageSY(map) - 1, "Y");
        if (!y)
            return y.error();
        const outcome<long> count = parse_integer(cells[i + 2], 0, 255, "COUNT");
        if (!count)
            return count.error();
        map->pixels[y.value()][x.value()] = static_cast<unsigned char>(count.value());
    }
    return {};
}

status fill_constant(gdImagePtr map, const std::string &value_word)
{
    const outcome<long> value = parse_integer(value_word, 0, 255, "VALUE");
    if (!value)
        return value.error();
    for (int y = 0; y < gdImageSY(map); ++y)
        std::memset(map->pixels[y], static_cast<unsigned char>(value.value()),
                    static_cast<std::size_t>(gdImageSX(map)));
    return {};
}

// The counts MIN..MAX of a random pattern and the stream they are drawn from.
struct count_draw {
    int low, choices;
    int32_t seed_word;

    unsigned char next()
    {
        const int pick = static_cast<int>(std::floor(ran1(&seed_word) * static_cast<double>(choices)));
        return static_cast<unsigned char>(low + (pick < choices ? pick : choices - 1));
    }
};

// MIN, MAX and SEED are parameters[first], [first + 1] and [first + 2].
outcome<count_draw> count_draw_of(const words &parameters, std::size_t first)
{
    const outcome<long> low = parse_integer(parameters[first], 0, 255, "MIN");
    if (!low)
        return low.error();
    const outcome<long> high = parse_integer(parameters[first + 1], low.value(), 255, "MAX (at least MIN)");
    if (!high)
        return high.error();
    const outcome<long> seed = parse_integer(parameters[first + 2], 1, largest_seed, "SEED");
    if (!seed)
        return seed.error();
    return count_draw{static_cast<int>(low.value()), static_cast<int>(high.value() - low.value() + 1),
                      -static_cast<int32_t>(seed.value())};
}

// Pixels in row order.  Each pixel draws one uniform for its occupancy and
// an occupied one a second for its count.
status fill_random(gdImagePtr map, const words &parameters)
{
    const outcome<double> fraction =
        decimal_number(parameters[0], 0.0, 1.0, refusal("FRACTION must be a number from 0 to 1", parameters[0]));
    if (!fraction)
        return fraction.error();
    outcome<count_draw> counts = count_draw_of(parameters, 1);
    if (!counts)
        return counts.error();
    for (int y = 0; y < gdImageSY(map); ++y)
        for (int x = 0; x < gdImageSX(map); ++x) {
            if (!(ran1(&counts.value().seed_word) < fraction.value()))
                continue;
            map->pixels[y][x] = counts.value().next();
        }
    return {};
}

// Pixels in row order; those with x + y even draw their count.
status fill_checker(gdImagePtr map, const words &parameters)
{
    outcome<count_draw> counts = count_draw_of(parameters, 0);
    if (!counts)
        return counts.error();
    for (int y = 0; y < gdImageSY(map); ++y)
        for (int x = y % 2; x < gdImageSX(map); x += 2)
            map->pixels[y][x] = counts.value().next();
    return {};
}

// The pattern's pixels; the words are read as the drawing reaches them.
status fill_pattern(gdImagePtr map, const std::string &pattern, const words &parameters)
{
    if (pattern == "cell")
        return fill_cells(map, parameters);
    if (pattern == "constant")
        return fill_constant(map, parameters[0]);
    if (pattern == "random")
        return fill_random(map, parameters);
    if (pattern == "checker")
        return fill_checker(map, parameters);
    return {};
}

// Words that are refused end the run here, before any output is opened.
int run_mkmap(const command_line &line)
{
    const words &arguments = line.arguments;
    const std::string file = arguments[0];
    const outcome<long> width = parse_integer(arguments[1], 1, max_seed_map_side, "WIDTH");
    if (!width)
        return report_failure(width.error());
    const outcome<long> height = parse_integer(arguments[2], 1, max_seed_map_side, "HEIGHT");
    if (!height)
        return report_failure(height.error());
    const std::string pattern = arguments[3];
    const words parameters(arguments.begin() + 4, arguments.end());  // after the pattern's name
    const std::size_t count = parameters.size();
    const bool well_formed = (pattern == "empty" && count == 0) ||
                             (pattern == "cell" && count >= 3 && count % 3 == 0) ||
                             (pattern == "constant" && count == 1) || (pattern == "random" && count == 4) ||
                             (pattern == "checker" && count == 3);
    if (!well_formed)
        return report_failure({failure::kind::usage, "", ""});

    const std::string like = line.value_or("like", "");
    if (line.has("like") && like.empty())
        return report_failure({failure::kind::usage, "", "--like needs a non-empty value"});

    // The georeference of --like is read after the directories were put
    // right; the map named may be the one replaced, its sidecar read first.
    // A map that replaces another leaves no stale sidecar placing it.
    std::vector<std::string> inputs;
    if (line.has("like"))
        inputs = {like, sidecar_name(like)};
    if (status prepared = prepare_files(inputs, {file, sidecar_name(file)}, true); !prepared)
        return report_failure(prepared.error());
    std::optional<georeference> place;
    if (line.has("like")) {
        outcome<std::optional<georeference>> read = georeference_like(like);
        if (!read)
            return report_failure(read.error());
        place = std::move(read.value());
    }
    outcome<gd_image> map = create_seed_map(static_cast<int>(width.value()), static_cast<int>(height.value()));
    if (!map)
        return report_failure(map.error());
    if (status filled = fill_pattern(map.value().get(), pattern, parameters); !filled)
        return report_failure(filled.error());
    outcome<output_file> written = write_seed_map(map.value().get(), file);
    if (!written)
        return report_failure(written.error());
    if (status committed = commit_with_sidecar(std::move(written.value()), place); !committed)
        return report_failure(committed.error());
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return program_main(mkmap_program, argc, argv, run_mkmap);
}
