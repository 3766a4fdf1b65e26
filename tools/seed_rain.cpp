#include "seed_rain.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "field.h"
#include "random.h"
#include "seedling_reader.h"
#include "small_file.h"
#include "table_words.h"

namespace seedbank::tools {

namespace {

constexpr int field_side = field_cells;
constexpr int last_written_cell = field_side - 1;  // cell 5000 has no pixel in a 5000 x 5000 map

constexpr double ln2 = 0x1.62e42fefa39efp-1;
constexpr double sqrt_half = 0x1.6a09e667f3bcdp-1;
// The Poisson mean is drawn in parts of at most this size, so that exp(-part)
// stays far above the smallest uniform and the multiplication is exact
// enough; the sum of independent Poisson deviates is a Poisson deviate.
constexpr double largest_poisson_part = 16.0;

// A point drawn uniformly in the unit disc, without its centre: both
// coordinates from 2u - 1, redrawn while s = x^2 + y^2 is 0 or at least 1.
struct disc_point {
    double x, y, s;
};

disc_point draw_disc_point(uniform_stream &stream)
{
    while (true) {
        const double x = 2.0 * stream.next() - 1.0;
        const double y = 2.0 * stream.next() - 1.0;
        const double s = x * x + y * y;
        if (s > 0.0 && s < 1.0)
            return {x, y, s};
    }
}

long long poisson_part(uniform_stream &stream, double part)
{
    const double threshold = portable_exp_minus(part);
    long long count = 0;
    double product = stream.next();
    while (product > threshold) {
        ++count;
        product *= stream.next();
    }
    return count;
}

// Adds one seed to the cell it lands on, if that lies on the written map.
void land_seed(unsigned char **pixels, long long x, long long y, seed_rain_tally &tally)
{
    if (x < 1 || x > last_written_cell || y < 1 || y > last_written_cell) {
        ++tally.seeds_off_field;
        return;
    }
    ++tally.seeds_landed;
    unsigned char &count = pixels[y][x];
    if (count < 255) {
        ++count;
        ++tally.seeds_kept;
    }
}

void rain_from_plant(uniform_stream &stream, const seed_rain_parameters &parameters, cell plant, unsigned char **pixels,
                     seed_rain_tally &tally)
{
    const long long seeds = poisson_deviate(stream, parameters.fecundity);
    tally.seeds_set += seeds;
    for (long long s = 0; s < seeds; ++s) {
        const offset landing = dispersal_offset(stream, parameters.kernel, parameters.scale);
        land_seed(pixels, plant.x + rounded_cells(landing.dx), plant.y + rounded_cells(landing.dy), tally);
    }
}

using file_handle = std::unique_ptr<FILE, int (*)(FILE *)>;

// --- The establishment table. ---

constexpr std::size_t longest_table_line = 4096;
// 256 classes need a few kilobytes; anything far larger is no table.
constexpr std::size_t largest_table_file = std::size_t{1} << 20;

failure table_refused(const std::string &where, const std::string &reason)
{
    return {failure::kind::schedule, where, where + ": " + reason};
}

// A probability word read as seedrain reads --establish: the whole word is
// a number strtod reads, neither too large nor too small to hold, in [0, 1].
std::optional<double> probability_of(const std::string &word)
{
    if (word.empty() || word.front() == ' ')
        return std::nullopt;
    errno = 0;
    char *end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (end != word.c_str() + word.size() || errno != 0 || !(value >= 0.0 && value <= 1.0))
        return std::nullopt;
    return value;
}

// What decides a seedling's establishment before its draw: the plants its
// cell holds against the cell's capacity, and its probability.
class establishment {
public:
    establishment(const seed_rain_parameters &parameters, const establishment_rules &rules)
        : rules_(rules), establish_(parameters.establish)
    {
        if (rules.capacity || rules.capacity_map)
            plants_.assign(cells_per_side * cells_per_side, 0);
    }

    // Whether the cell holds as many plants as it can take.
    bool full(cell at) const
    {
        if (plants_.empty())
            return false;
        const int capacity = rules_.capacity ? *rules_.capacity : rules_.capacity_map->at(at.x, at.y);
        return plants_[index(at)] >= capacity;
    }

    void add_plant(cell at)
    {
        if (!plants_.empty())
            ++plants_[index(at)];
    }

    // The seedling's probability, or the reason why it has none.
    std::optional<double> probability(cell at, std::string &why) const
    {
        if (!rules_.habitat)
            return establish_;
        const habitat_rule &habitat = *rules_.habitat;
        const int habitat_class = habitat.classes.at(at.x, at.y);
        const std::optional<double> found = habitat.table.probability[static_cast<std::size_t>(habitat_class)];
        if (!found) {
            const std::string place = "cell (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ")";
            why = habitat.classes.covers(at.x, at.y)
                      ? place + " is of class " + std::to_string(habitat_class) + " in " + habitat.file
                      : place + " lies outside " + habitat.file + ", so of class 0";
            why += ", which " + habitat.table.file + " does not list";
        }
        return found;
    }

private:
    // Cells 1..field_side of the list, at (x, y) of a square with a column
    // and a row 0 to spare.  A count never passes its capacity, 255 at most.
    static constexpr std::size_t cells_per_side = static_cast<std::size_t>(field_side) + 1;
    static std::size_t index(cell at)
    {
        return static_cast<std::size_t>(at.y) * cells_per_side + static_cast<std::size_t>(at.x);
    }

    const establishment_rules &rules_;
    double establish_;
    std::vector<unsigned char> plants_;  // per cell, only with a capacity
};

}  // namespace

outcome<establishment_table> parse_establishment_table(std::string_view text, const std::string &file)
{
    establishment_table table;
    table.file = file;
    bool header_seen = false;
    bool row_seen = false;
    long number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        const std::string where = file + ":" + std::to_string(number);
        if (line.size() > longest_table_line)
            return table_refused(where, "a line longer than " + std::to_string(longest_table_line) + " bytes");
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::vector<std::string_view> words = table_words(line);
        if (words.empty() || line.front() == '#')
            continue;
        if (!header_seen) {
            if (words.size() != 2 || words[0] != "habitat" || words[1] != "establish")
                return table_refused(where, "the header names the columns habitat and establish, not '" +
                                                std::string(line) + "'");
            header_seen = true;
            continue;
        }
        const std::optional<int> habitat_class = words.size() == 2 ? class_number(words[0]) : std::nullopt;
        if (!habitat_class)
            return table_refused(where, "not a row of a habitat class 0..255 and its probability: '" +
                                            std::string(line) + "'");
        const std::string word(words[1]);
        const std::optional<double> probability = probability_of(word);
        if (!probability)
            return table_refused(where, "class " + std::to_string(*habitat_class) +
                                            " needs a probability from 0 to 1, not '" + word + "'");
        std::optional<double> &slot = table.probability[static_cast<std::size_t>(*habitat_class)];
        if (slot)
            return table_refused(where, "class " + std::to_string(*habitat_class) + " is listed twice");
        slot = probability;
        row_seen = true;
    }
    if (!row_seen)
        return table_refused(file, "lists no class");
    return table;
}

outcome<establishment_table> read_establishment_table(const std::string &path)
{
    const outcome<std::string> text = read_small_file(path, largest_table_file, "is larger than a table can be");
    if (!text)
        return table_refused(path, text.error().reason);
    return parse_establishment_table(text.value(), path);
}

status check_habitat_classes(const habitat_rule &habitat)
{
    const auto unlisted = [&habitat](int habitat_class) {
        return !habitat.table.probability[static_cast<std::size_t>(habitat_class)];
    };
    const auto refused = [&habitat](const std::string &reason) {
        return failure{failure::kind::other, habitat.file, reason + ", which " + habitat.table.file + " does not list"};
    };
    // The cells of a map of the field, 1..last_written_cell both ways (pixel
    // row 0 and column 0 hold none); those beyond the image are class 0.
    const int width = std::min(habitat.classes.width, last_written_cell + 1);
    const int height = std::min(habitat.classes.height, last_written_cell + 1);
    for (int y = 1; y < height; ++y)
        for (int x = 1; x < width; ++x)
            if (const int habitat_class = habitat.classes.at(x, y); unlisted(habitat_class))
                return refused("holds class " + std::to_string(habitat_class));
    if ((width <= last_written_cell || height <= last_written_cell) && unlisted(0))
        return refused("does not reach cell (" + std::to_string(last_written_cell) + ", " +
                       std::to_string(last_written_cell) + "): the cells beyond it are of class 0");
    return {};
}

double uniform_stream::next()
{
    return static_cast<double>(ran1(&seed_word));
}

double portable_log(double x)
{
    // x = m * 2^e exactly, m in [sqrt(1/2), sqrt(2)); log m = 2 atanh(t) with
    // t = (m - 1) / (m + 1), |t| < 0.172, whose series gains 1.5 digits a term.
    int exponent = 0;
    double mantissa = std::frexp(x, &exponent);
    if (mantissa < sqrt_half) {
        mantissa *= 2.0;
        --exponent;
    }
    const double t = (mantissa - 1.0) / (mantissa + 1.0);
    const double t2 = t * t;
    double power = t;
    double sum = 0.0;
    for (int k = 0; k < 14; ++k) {
        sum += power / static_cast<double>(2 * k + 1);
        power *= t2;
    }
    return 2.0 * sum + static_cast<double>(exponent) * ln2;
}

double portable_exp_minus(double x)
{
    // exp(-x) = 2^-k exp(-r), r = x - k ln 2 in [0, ln 2): the Taylor series
    // of exp(-r) to 22 terms, then an exact scaling.
    const double k = std::floor(x / ln2);
    const double r = x - k * ln2;
    double term = 1.0;
    double sum = 1.0;
    for (int n = 1; n <= 22; ++n) {
        term *= -r / static_cast<double>(n);
        sum += term;
    }
    return std::ldexp(sum, -static_cast<int>(k));
}

long long poisson_deviate(uniform_stream &stream, double mean)
{
    if (!(mean > 0.0))
        return 0;
    const double parts = std::ceil(mean / largest_poisson_part);
    const double part = mean / parts;
    long long count = 0;
    for (double p = 0; p < parts; p += 1.0)
        count += poisson_part(stream, part);
    return count;
}

offset dispersal_offset(uniform_stream &stream, dispersal_kernel kernel, double scale)
{
    switch (kernel) {
    case dispersal_kernel::none:
        return {};
    case dispersal_kernel::gaussian: {
        // Polar method: (x, y) sqrt(-2 log s / s) are two independent
        // standard normal deviates.
        const disc_point point = draw_disc_point(stream);
        const double factor = scale * std::sqrt(-2.0 * portable_log(point.s) / point.s);
        return {point.x * factor, point.y * factor};
    }
    case dispersal_kernel::exponential: {
        const disc_point point = draw_disc_point(stream);
        const double length = std::sqrt(point.s);
        const double distance = -scale * portable_log(stream.next());
        return {distance * point.x / length, distance * point.y / length};
    }
    }
    return {};
}

long long rounded_cells(double offset_cells)
{
    // Far offsets leave the field whatever their exact size; clamping keeps
    // the conversion defined.
    const double bounded = std::clamp(offset_cells, -4.0 * field_side, 4.0 * field_side);
    return static_cast<long long>(std::round(bounded));
}

outcome<seed_rain_tally> rain_seeds(const std::string &list_path, const seed_rain_parameters &parameters,
                                    unsigned char **pixels, const establishment_rules &rules)
{
    // The whole message names the list, and the line when there is one.
    const auto refused = [&list_path](const std::string &where, const std::string &reason) {
        return failure{failure::kind::seedling_list, list_path, list_path + where + ": " + reason};
    };
    file_handle list(std::fopen(list_path.c_str(), "r"), std::fclose);
    if (!list)
        return refused("", std::strerror(errno));
    uniform_stream stream{-parameters.seed};
    establishment deciding(parameters, rules);
    seed_rain_tally tally;
    std::string line;
    long long line_number = 0;
    while (true) {
        const line_read read = read_line(list.get(), line);
        if (read == line_read::end)
            break;
        if (read == line_read::failed) {
            const int error_number = errno != 0 ? errno : EIO;
            return refused("", std::strerror(error_number));
        }
        ++line_number;
        if (read == line_read::too_long)
            return refused(":" + std::to_string(line_number),
                           "a line longer than " + std::to_string(longest_seedling_line) + " bytes");
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const outcome<cell> seedling = parse_seedling_line(line);
        if (!seedling)
            return refused(":" + std::to_string(line_number), seedling.error().reason);
        ++tally.seedlings;
        const cell at = seedling.value();
        // A full cell is decided before any draw: the stream is not touched.
        if (deciding.full(at)) {
            ++tally.seedlings_at_capacity;
            continue;
        }
        std::string why;
        const std::optional<double> probability = deciding.probability(at, why);
        if (!probability)
            return refused(":" + std::to_string(line_number), why);
        if (!(stream.next() < *probability))
            continue;
        ++tally.plants;
        deciding.add_plant(at);
        rain_from_plant(stream, parameters, at, pixels, tally);
    }
    return tally;
}

}  // namespace seedbank::tools
