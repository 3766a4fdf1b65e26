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

}  // namespace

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
                                    unsigned char **pixels)
{
    // The whole message names the list, and the line when there is one.
    const auto refused = [&list_path](const std::string &where, const std::string &reason) {
        return failure{failure::kind::seedling_list, list_path, list_path + where + ": " + reason};
    };
    file_handle list(std::fopen(list_path.c_str(), "r"), std::fclose);
    if (!list)
        return refused("", std::strerror(errno));
    uniform_stream stream{-parameters.seed};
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
        if (!(stream.next() < parameters.establish))
            continue;
        ++tally.plants;
        rain_from_plant(stream, parameters, seedling.value(), pixels, tally);
    }
    return tally;
}

}  // namespace seedbank::tools
