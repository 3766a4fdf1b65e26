// Numbers read from command-line words: whole numbers and decimal numbers
// within a range, and the starting seed of a random stream.  A word that is
// refused gives back the failure its caller describes, so each program keeps
// its own message.
#pragma once
#include <cstdint>
#include <string>

#include "outcome.h"

namespace seedbank {

// The largest starting seed: ran1's seeds run from 1 to 2^31 - 2.
inline constexpr long largest_seed = 2147483646;

// Whether a word may start with a space before its number.
enum class leading_space { allowed, refused };

// The whole word read as a decimal whole number (blanks before it and a sign
// allowed) from low to high; otherwise `refusal`.
outcome<long> whole_number(const std::string &word, long low, long high, const failure &refusal);

// The whole word read as a decimal number (blanks before it, a sign and an
// exponent allowed, a value too large or too small to hold refused) from low
// to high; otherwise `refusal`.
outcome<double> decimal_number(const std::string &word, double low, double high, const failure &refusal,
                               leading_space space = leading_space::allowed);

// The whole word read as a starting seed, 1..largest_seed, neither a space
// nor a plus sign first; otherwise `refusal`.
outcome<int32_t> seed_number(const std::string &word, const failure &refusal);

}  // namespace seedbank
