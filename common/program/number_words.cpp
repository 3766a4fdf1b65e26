/*
 * Reads command-line words as bounded numbers with strtol and strtod. The caller's refusal comes
 * back when a word is empty, has characters after the number, overflows or falls outside the
 * range. seed_number adds its own refusals before calling whole_number.
 */
#include "number_words.h"

#include <cerrno>
#include <cstdlib>

namespace seedbank {

outcome<long> whole_number(const std::string &word, long low, long high, const failure &refusal)
{
    // Cleared so that any ERANGE can only come from this conversion.
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || end != word.c_str() + word.size() || errno != 0 || value < low || value > high)
        return refusal;
    return value;
}

outcome<double> decimal_number(const std::string &word, double low, double high, const failure &refusal,
                               leading_space space)
{
    if (space == leading_space::refused && !word.empty() && word.front() == ' ')
        return refusal;
    errno = 0;
    char *end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    // Negating the range test makes a NaN word fail it, since every comparison with NaN is false.
    if (word.empty() || end != word.c_str() + word.size() || errno != 0 || !(value >= low && value <= high))
        return refusal;
    return value;
}

outcome<int32_t> seed_number(const std::string &word, const failure &refusal)
{
    if (!word.empty() && (word.front() == ' ' || word.front() == '+'))
        return refusal;
    const outcome<long> value = whole_number(word, 1, largest_seed, refusal);
    if (!value)
        return value.error();
    return static_cast<int32_t>(value.value());
}

}  // namespace seedbank
