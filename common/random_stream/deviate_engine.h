// The deviates of ibeta(1, 1), made many at a time and reduced to what the
// seed decisions need of them: their rank among a few fixed thresholds.
//
// A stream here is the whole state of ran1 for one seed word (the 32-entry
// shuffle table, iy and the seed word), owned by the engine rather than
// shared with the process, so several streams can run at once.  Started
// from the same seed word, it hands out the same uniforms as ran1 and the
// same deviates as ibeta, in the same order.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "outcome.h"
#include "random.h"

namespace seedbank {

// 16807 * s mod 2147483647 for s in 1..2147483646: the 64-bit product is at
// most 46 bits, and 2^31 = 1 (mod 2^31 - 1) folds its high bits onto its low
// 31 bits; the sum is below 2 * (2^31 - 1), so one subtraction ends it.
// Equal to ran1_step on that whole domain (checked for every s).
inline int32_t fold_step(int32_t s)
{
    constexpr uint64_t modulus = generator_modulus;
    const uint64_t product = static_cast<uint64_t>(s) * static_cast<uint64_t>(generator_multiplier);
    uint64_t folded = (product & modulus) + (product >> 31);
    if (folded >= modulus)
        folded -= modulus;
    return static_cast<int32_t>(folded);
}

// One draw of the shuffle chain: steps the seed word, takes the table value
// out and puts the new seed word in its place.  Returns the table value;
// ran1 returns ran1_value of it.  The state must be filled (iy != 0).
inline int32_t next_table_value(generator_state &state)
{
    state.idum = fold_step(state.idum);
    const int j = state.iy >> table_slot_shift;  // iy > 0
    state.iy = state.iv[static_cast<std::size_t>(j)];
    state.iv[static_cast<std::size_t>(j)] = state.idum;
    return state.iy;
}

// Advances the state by `deviates` ibeta(1, 1) deviates (two draws each).
void skip_deviates(generator_state &state, uint64_t deviates);

// The same with the seed words made in general-purpose registers: the
// route skip_deviates takes on processors without AVX2, callable on any so
// that it is tested on every machine.
void skip_deviates_portable(generator_state &state, uint64_t deviates);

// A fixed set of thresholds (at most 255), sorted.  The rank of a deviate is
// the number of thresholds strictly below it, so "deviate <= threshold"
// holds exactly when rank <= index_of(threshold): one byte answers every
// comparison the seed decisions make.
class threshold_ranks {
public:
    // The ranks among `thresholds`, or a beyond_limit failure when there are
    // more than `most_thresholds` of them (a rank must fit in a byte beside
    // `undecided_rank`).
    static outcome<threshold_ranks> make(std::vector<double> thresholds);
    static constexpr std::size_t most_thresholds = 254;

    // The position of `threshold` among the sorted thresholds (the first,
    // when it occurs more than once; equal thresholds answer alike), or
    // nothing when it is not one of them.
    std::optional<uint8_t> index_of(double threshold) const;
    const std::vector<double> &sorted() const { return sorted_; }

    // The rank of a deviate given in extended precision: the reference.
    uint8_t rank_of(long double deviate) const;

    // The rank of gamma_nu / (gamma_nu + gamma_omega) formed in extended
    // precision, as ibeta forms it.  The quotient is first formed in double,
    // whose error is below 2^-53; it decides the rank through a table of
    // 4096 slices of (0, 1) unless a threshold lies within 2^-50 of its
    // slice, and then the extended quotient is compared directly.
    uint8_t rank_of_gammas(float gamma_nu, float gamma_omega) const
    {
        const double sum = static_cast<double>(gamma_nu) + static_cast<double>(gamma_omega);
        const double quotient = static_cast<double>(gamma_nu) / sum;
        // quotient lies in (0, 1); the product by 4096 is exact.
        const auto slice = static_cast<unsigned>(quotient * slices);
        const uint8_t rank = slice_rank_[slice < slices ? slice : slices - 1];
        if (rank != undecided)
            return rank;
        return rank_of(static_cast<long double>(gamma_nu) / static_cast<long double>(sum));
    }

    // Most deviates are ranked from their two table values alone (the
    // chain's values that make the deviate's two uniforms): the values
    // 1..2^31 - 2 are cut into 2^value_slice_bits slices of
    // 2^value_slice_shift values each, and for each pair of slices the
    // range of every quotient its deviates can make is bounded, with wide
    // margins for the rounding of the uniforms and of the gammas.  Where no
    // threshold lies in that range, every deviate of the pair has the same
    // rank, given here; elsewhere `undecided_rank`, and the deviate is
    // ranked from its gammas.
    uint8_t rank_of_table_values(int32_t nu_value, int32_t omega_value) const
    {
        return pair_rank_[(static_cast<std::size_t>(static_cast<uint32_t>(nu_value) >> slice_shift) << slice_bits) |
                          (static_cast<uint32_t>(omega_value) >> slice_shift)];
    }
    static constexpr uint8_t undecided_rank = 255;
    // 512 slices a side: a 256 KiB table, which decides about twice as many
    // deviates as 256 a side where the thresholds are many (habitats).
    static constexpr int value_slice_bits = 9;
    static constexpr int value_slice_shift = 31 - value_slice_bits;

    // rank_of_gammas of n pairs given in turn, gammas[2i] the nu and
    // gammas[2i + 1] the omega of deviate i: four at a time in vector
    // registers where the processor has AVX2, otherwise one at a time.
    void ranks_of_gamma_pairs(const float *gammas, uint8_t *out, std::size_t n) const;

    // The same, one pair at a time: the reference.
    void ranks_of_gamma_pairs_scalar(const float *gammas, uint8_t *out, std::size_t n) const;

private:
    explicit threshold_ranks(std::vector<double> sorted);
    friend struct rank_kernels;
    static constexpr unsigned slices = 4096;
    static constexpr uint8_t undecided = undecided_rank;
    static constexpr int slice_bits = value_slice_bits;
    static constexpr int slice_shift = value_slice_shift;
    void fill_pair_ranks();
    std::vector<double> sorted_;
    std::array<uint8_t, slices> slice_rank_{};
    std::vector<uint8_t> pair_rank_;  // [nu slice << slice_bits | omega slice]
};

// The ranks of the next n deviates of the stream, fast: the shuffle chain
// over a batch ranking most deviates from their table values
// (rank_of_table_values) while the seed words of the next batch are made in
// its shadow, then the uniforms, gammas and ranks of the others, with
// vector instructions where the processor has AVX2 and FMA (else through
// gamma_batch and rank_of_gammas).
void make_ranks(generator_state &state, const threshold_ranks &ranks, uint8_t *out, std::size_t n);

// The same with the seed words made in general-purpose registers, as
// make_ranks makes them on processors without AVX2.
void make_ranks_portable(generator_state &state, const threshold_ranks &ranks, uint8_t *out, std::size_t n);

// The same, one deviate at a time through ran1_value, ibeta_gamma and
// ibeta_quotient: the reference for make_ranks.
void make_ranks_plain(generator_state &state, const threshold_ranks &ranks, uint8_t *out, std::size_t n);

}  // namespace seedbank
