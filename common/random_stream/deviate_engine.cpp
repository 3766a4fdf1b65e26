// ibeta(1, 1) deviates in batches, reduced to ranks among fixed thresholds.
#include "deviate_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "beta.h"
#include "gamma_batch.h"
#include "random.h"

#include <immintrin.h>

namespace seedbank {

namespace {

// Deviates per batch: the chain ranks a batch from its table values, then
// the deviates it left undecided are ranked from their gammas.
constexpr std::size_t batch = 512;

// ran1_value over a batch: the product rounded once to float, then the
// clamp, which only the three floats 1 - 2^-23, 1 - 2^-24 and 1 exceed, so
// it is the smaller of the two.
void table_values_to_uniforms(const int32_t *table_value, float *u, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        u[i] = std::min(static_cast<float>(static_cast<double>(table_value[i]) * uniform_scale), largest_uniform);
}

}  // namespace

outcome<threshold_ranks> threshold_ranks::make(std::vector<double> thresholds)
{
    if (thresholds.size() > most_thresholds)
        return failure{failure::kind::beyond_limit, "",
                       std::to_string(thresholds.size()) + " thresholds, more than the " +
                           std::to_string(most_thresholds) + " a rank can tell apart"};
    std::sort(thresholds.begin(), thresholds.end());
    return threshold_ranks(std::move(thresholds));
}

threshold_ranks::threshold_ranks(std::vector<double> sorted) : sorted_(std::move(sorted))
{
    // A slice is decided when no threshold lies within 2^-50 of it: the
    // double quotient is within 2^-53 of the extended one, so both fall on
    // the same side of every threshold.
    const double margin = 0x1p-50;
    for (unsigned slice = 0; slice < slices; ++slice) {
        const double low = static_cast<double>(slice) / slices;
        const double high = static_cast<double>(slice + 1) / slices;
        const bool near = std::any_of(sorted_.begin(), sorted_.end(),
                                      [&](double t) { return t >= low - margin && t <= high + margin; });
        slice_rank_[slice] = near ? undecided : rank_of(static_cast<long double>(low));
    }
    fill_pair_ranks();
}

void threshold_ranks::fill_pair_ranks()
{
    // The gammas any table value of a slice can make.  Its uniform is the
    // value times `uniform_scale` rounded to float (within 2^-25) and perhaps
    // clamped (2^-23 lower): within 2^-22 of the exact product at either
    // end of the slice.  Its gamma is -log of the uniform rounded to float
    // (relative error 2^-24, the logarithm's own far less), widened by
    // 2^-20; or the floor, for uniforms at or below 1e-6.
    constexpr int count = 1 << slice_bits;
    constexpr long double uniform_margin = 0x1p-22L;
    constexpr long double gamma_margin = 0x1p-20L;
    std::array<long double, count> gamma_low{};
    std::array<long double, count> gamma_high{};
    for (int slice = 0; slice < count; ++slice) {
        const auto first = static_cast<long double>(std::max<int64_t>(int64_t{slice} << slice_shift, 1));
        const auto last = static_cast<long double>((int64_t{slice + 1} << slice_shift) - 1);
        const long double uniform_low = first * static_cast<long double>(uniform_scale) - uniform_margin;
        const long double uniform_high =
            std::min(last * static_cast<long double>(uniform_scale) + uniform_margin, 1.0L);
        // At or below 1e-6 the gamma is the floor, which the bound at 1e-6
        // exceeds once widened.
        gamma_high[static_cast<std::size_t>(slice)] = -std::log(std::max(uniform_low, 1e-6L)) * (1 + gamma_margin);
        gamma_low[static_cast<std::size_t>(slice)] = std::max(0.0L, -std::log(uniform_high) * (1 - gamma_margin));
    }
    // The quotient nu / (nu + omega) grows with nu and falls with omega.
    constexpr long double quotient_margin = 1e-9L;
    pair_rank_.assign(static_cast<std::size_t>(count) * count, undecided);
    for (std::size_t nu = 0; nu < count; ++nu)
        for (std::size_t omega = 0; omega < count; ++omega) {
            const long double low = gamma_low[nu] / (gamma_low[nu] + gamma_high[omega]) - quotient_margin;
            const long double high = gamma_high[nu] / (gamma_high[nu] + gamma_low[omega]) + quotient_margin;
            if (rank_of(low) == rank_of(high))
                pair_rank_[(nu << slice_bits) | omega] = rank_of(low);
        }
}

std::optional<uint8_t> threshold_ranks::index_of(double threshold) const
{
    const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), threshold);
    if (at == sorted_.end() || *at != threshold)
        return std::nullopt;
    return static_cast<uint8_t>(at - sorted_.begin());
}

uint8_t threshold_ranks::rank_of(long double deviate) const
{
    uint8_t rank = 0;
    for (const double t : sorted_)
        rank = static_cast<uint8_t>(rank + (static_cast<long double>(t) < deviate ? 1 : 0));
    return rank;
}

namespace {

constexpr uint64_t modulus = generator_modulus;
constexpr uint64_t multiplier = generator_multiplier;

// x * m mod 2^31 - 1 for x and m in 1..2^31 - 2.  2^31 = 1 (mod 2^31 - 1):
// folding the high bits of the product (below 2^62) onto its low 31 bits
// leaves less than 2^32; a second fold leaves at most 2^31, and one
// subtraction ends it.  The product is never a multiple of the prime.
constexpr uint32_t multiply_mod(uint64_t x, uint64_t m)
{
    uint64_t product = x * m;
    product = (product & modulus) + (product >> 31);
    product = (product & modulus) + (product >> 31);
    if (product >= modulus)
        product -= modulus;
    return static_cast<uint32_t>(product);
}

constexpr uint64_t multiplier_power(int exponent)
{
    uint64_t power = 1;
    for (int i = 0; i < exponent; ++i)
        power = multiply_mod(power, multiplier);
    return power;
}

constexpr uint64_t multiplier_4 = multiplier_power(4);
constexpr uint64_t multiplier_16 = multiplier_power(16);

bool vector_route()
{
    return gamma_batch_uses_vector_log();
}

// A table entry of the chain: the value in the high half, the table index
// its value selects (value >> 26) in the low half, so that the next load
// waits on one load only, not on a load and a shift.
inline uint64_t chain_entry(uint32_t value)
{
    return (static_cast<uint64_t>(value) << 32) | (value >> 26);
}

// The chain entries of the seed words of the next n draws after
// `seed_word` (entry k: the word after k + 1 steps of fold_step).  Words
// four apart are one step of the fourth power of the multiplier apart, so
// the words are not one serial chain.
void word_entries_ahead(int32_t seed_word, uint64_t *entries, std::size_t n)
{
    uint32_t words[4] = {};
    for (std::size_t k = 0; k < n; ++k) {
        if (k < 4)
            words[k] = static_cast<uint32_t>(seed_word = fold_step(seed_word));
        else
            words[k % 4] = multiply_mod(words[k % 4], multiplier_4);
        entries[k] = chain_entry(words[k % 4]);
    }
}

// multiply_mod in the four 64-bit lanes of x, each below 2^31, with one
// fold: the product is below 2^62, so its low 31 bits plus its high bits
// are at most 2 * (2^31 - 2), below 2^32, and never 0, the prime or twice
// it (the product is no multiple of the prime).  One subtraction of the
// prime ends it where the sum exceeds the prime.  The sum's high half is
// zero, so in 32-bit halves the sum less the prime wraps above the sum
// exactly when the sum is below the prime: the smaller of the two is the
// remainder.
__attribute__((target("avx2"))) inline __m256i multiply_mod_4(__m256i x, __m256i m)
{
    const __m256i prime = _mm256_set1_epi64x(static_cast<int64_t>(modulus));
    const __m256i product = _mm256_mul_epu32(x, m);
    const __m256i folded = _mm256_add_epi64(_mm256_and_si256(product, prime), _mm256_srli_epi64(product, 31));
    return _mm256_min_epu32(folded, _mm256_sub_epi32(folded, prime));
}

// The chain entries of the seed words after a given word, sixteen at a
// time, in order: words four apart are one step of the fourth power of the
// multiplier apart.
class word_blocks_scalar {
public:
    explicit word_blocks_scalar(int32_t seed_word) { word_entries_ahead(seed_word, first_, 4); }

    void next_16(uint64_t *entries)
    {
        for (std::size_t k = 0; k < 16; ++k) {
            const std::size_t lane = k % 4;
            entries[k] = first_[lane];
            first_[lane] = chain_entry(multiply_mod(first_[lane] >> 32, multiplier_4));
        }
    }

private:
    uint64_t first_[4] = {};  // the next four entries
};

// The same in four registers of four words, each lane stepped sixteen
// words on by the sixteenth power of the multiplier: four independent
// chains of products.
class word_blocks_avx2 {
public:
    __attribute__((target("avx2"))) explicit word_blocks_avx2(int32_t seed_word)
    {
        uint64_t entries[16];
        word_entries_ahead(seed_word, entries, 16);
        for (std::size_t r = 0; r < 4; ++r)
            lanes_[r] = _mm256_srli_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(entries + 4 * r)), 32);
    }

    __attribute__((target("avx2"))) void next_16(uint64_t *entries)
    {
        const __m256i step = _mm256_set1_epi64x(static_cast<int64_t>(multiplier_16));
        for (std::size_t r = 0; r < 4; ++r) {
            const __m256i entry = _mm256_or_si256(_mm256_slli_epi64(lanes_[r], 32), _mm256_srli_epi64(lanes_[r], 26));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(entries + 4 * r), entry);
            lanes_[r] = multiply_mod_4(lanes_[r], step);
        }
    }

private:
    __m256i lanes_[4];  // the next sixteen words
};

// The seed-word entries of the stream, batch by batch: the current batch's
// ready, the next batch's made sixteen at a time while the current one is
// drawn (sixteen entries for every eight deviates).
template <class Words> class word_batches {
public:
    static constexpr std::size_t blocks_per_batch = batch / 8;
    static_assert(batch % 8 == 0);

    explicit word_batches(int32_t seed_word) : words_(seed_word)
    {
        for (std::size_t block = 0; block < blocks_per_batch; ++block)
            words_.next_16(entries_[0] + 16 * block);
    }

    const uint64_t *current() const { return entries_[current_]; }

    // The block-th sixteen entries of the next batch.
    void make_next(std::size_t block) { words_.next_16(entries_[current_ ^ 1] + 16 * block); }

    // The current batch was drawn over `deviates` deviates: returns the
    // seed word of its last draw and moves on to the next batch.
    int32_t finish(std::size_t deviates)
    {
        const auto last_word = static_cast<int32_t>(entries_[current_][2 * deviates - 1] >> 32);
        current_ ^= 1;
        return last_word;
    }

private:
    Words words_;
    uint64_t entries_[2][2 * batch];
    std::size_t current_ = 0;
};

// The shuffle chain with its table held as entries, over draws whose seed
// words are known ahead.
class entry_chain {
public:
    explicit entry_chain(const generator_state &state) : index_(static_cast<uint32_t>(state.iy) >> 26), iy_(state.iy)
    {
        for (std::size_t i = 0; i < table_.size(); ++i)
            table_[i] = chain_entry(static_cast<uint32_t>(state.iv[i]));
    }

    // The ranks of n deviates, two draws each, from the table values where
    // they decide it; the deviates they leave undecided are listed (their
    // position in `at`, their two values in `values`), and their number is
    // returned.  Each of `at` and `values` has room for n deviates.
    // Every eight deviates `between` is called with the count of eights
    // done so far less one: work for it runs in the chain's shadow.
    template <class Between>
    __attribute__((always_inline)) std::size_t draw_ranked(const uint64_t *word_entries, const threshold_ranks &ranks,
                                                           uint8_t *out, std::size_t n, uint32_t *at, int32_t *values,
                                                           Between between)
    {
        uint32_t index = index_;
        int32_t omega_value = iy_;
        std::size_t undecided = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (k % 8 == 7)
                between(k / 8);
            const uint64_t nu_entry = table_[index];
            table_[index] = word_entries[2 * k];
            index = static_cast<uint32_t>(nu_entry);
            const uint64_t omega_entry = table_[index];
            table_[index] = word_entries[2 * k + 1];
            index = static_cast<uint32_t>(omega_entry);
            const auto nu_value = static_cast<int32_t>(nu_entry >> 32);
            omega_value = static_cast<int32_t>(omega_entry >> 32);
            const uint8_t rank = ranks.rank_of_table_values(nu_value, omega_value);
            out[k] = rank;
            // Written always, kept only when undecided: no branch.
            at[undecided] = static_cast<uint32_t>(k);
            values[2 * undecided] = nu_value;
            values[2 * undecided + 1] = omega_value;
            undecided += rank == threshold_ranks::undecided_rank ? 1 : 0;
        }
        index_ = index;
        iy_ = omega_value;
        return undecided;
    }

    // n draws, their values unused; `between` as in draw_ranked, every
    // sixteen draws.
    template <class Between>
    __attribute__((always_inline)) void skip(const uint64_t *word_entries, std::size_t n, Between between)
    {
        uint32_t index = index_;
        uint64_t entry = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (k % 16 == 15)
                between(k / 16);
            entry = table_[index];
            table_[index] = word_entries[k];
            index = static_cast<uint32_t>(entry);
        }
        if (n > 0) {
            index_ = index;
            iy_ = static_cast<int32_t>(entry >> 32);
        }
    }

    void store(generator_state &state, int32_t seed_word) const
    {
        for (std::size_t i = 0; i < table_.size(); ++i)
            state.iv[i] = static_cast<int32_t>(table_[i] >> 32);
        state.iy = iy_;
        state.idum = seed_word;
    }

private:
    std::array<uint64_t, 32> table_;
    uint32_t index_;
    int32_t iy_;
};

}  // namespace

// The vector kernels, with access to the slice table.
struct rank_kernels {
    // The ranks of four quotients nu / (nu + omega), formed in double as
    // rank_of_gammas forms them; undecided lanes go to the extended
    // comparison.
    __attribute__((target("avx2,fma"), always_inline)) static void rank_4(const threshold_ranks &ranks, __m128 nu,
                                                                          __m128 omega, uint8_t *out)
    {
        const __m256d nu_wide = _mm256_cvtps_pd(nu);
        const __m256d sum = _mm256_add_pd(nu_wide, _mm256_cvtps_pd(omega));
        const __m256d quotient = _mm256_div_pd(nu_wide, sum);
        // quotient lies in (0, 1); the product by 4096 is exact and
        // truncates to the slice as the scalar cast does.
        __m128i slice =
            _mm256_cvttpd_epi32(_mm256_mul_pd(quotient, _mm256_set1_pd(static_cast<double>(threshold_ranks::slices))));
        slice = _mm_min_epi32(slice, _mm_set1_epi32(static_cast<int>(threshold_ranks::slices - 1)));
        alignas(16) int32_t slices[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(slices), slice);
        for (int lane = 0; lane < 4; ++lane)
            out[lane] = ranks.slice_rank_[static_cast<std::size_t>(slices[lane])];
        if ((out[0] == threshold_ranks::undecided) | (out[1] == threshold_ranks::undecided) |
            (out[2] == threshold_ranks::undecided) | (out[3] == threshold_ranks::undecided)) {
            alignas(16) float nus[4];
            alignas(16) float omegas[4];
            _mm_store_ps(nus, nu);
            _mm_store_ps(omegas, omega);
            for (int lane = 0; lane < 4; ++lane)
                out[lane] = ranks.rank_of_gammas(nus[lane], omegas[lane]);
        }
    }

    // Four pairs: gammas nu0 omega0 nu1 omega1 ... split into nus and omegas.
    __attribute__((target("avx2,fma"), always_inline)) static void
    rank_pairs_4(const threshold_ranks &ranks, __m128 first_two, __m128 second_two, uint8_t *out)
    {
        rank_4(ranks, _mm_shuffle_ps(first_two, second_two, _MM_SHUFFLE(2, 0, 2, 0)),
               _mm_shuffle_ps(first_two, second_two, _MM_SHUFFLE(3, 1, 3, 1)), out);
    }

    __attribute__((target("avx2,fma"))) static void gamma_pairs_avx2(const threshold_ranks &ranks, const float *gammas,
                                                                     uint8_t *out, std::size_t n)
    {
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4)
            rank_pairs_4(ranks, _mm_loadu_ps(gammas + 2 * i), _mm_loadu_ps(gammas + 2 * i + 4), out + i);
        for (; i < n; ++i)
            out[i] = ranks.rank_of_gammas(gammas[2 * i], gammas[2 * i + 1]);
    }

    // Four table values to their four gammas: ran1's uniform (the product
    // rounded once to float, then the clamp), then gamma_batch's logarithm.
    __attribute__((target("avx2,fma"), always_inline)) static __m128 gammas_of_values_4(const int32_t *values)
    {
        const __m256d wide = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(values)));
        const __m128 uniform = _mm_min_ps(_mm256_cvtpd_ps(_mm256_mul_pd(wide, _mm256_set1_pd(uniform_scale))),
                                          _mm_set1_ps(largest_uniform));
        return gamma_of_uniform_4(uniform);
    }

    // The ranks of n deviates whose 2n table values are given.
    __attribute__((target("avx2,fma"))) static void
    table_values_avx2(const threshold_ranks &ranks, const int32_t *values, uint8_t *out, std::size_t n)
    {
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4)
            rank_pairs_4(ranks, gammas_of_values_4(values + 2 * i), gammas_of_values_4(values + 2 * i + 4), out + i);
        for (; i < n; ++i) {
            float u[2];
            table_values_to_uniforms(values + 2 * i, u, 2);
            out[i] = ranks.rank_of_gammas(ibeta_gamma(u[0]), ibeta_gamma(u[1]));
        }
    }
};

void threshold_ranks::ranks_of_gamma_pairs(const float *gammas, uint8_t *out, std::size_t n) const
{
    if (vector_route())
        rank_kernels::gamma_pairs_avx2(*this, gammas, out, n);
    else
        ranks_of_gamma_pairs_scalar(gammas, out, n);
}

void threshold_ranks::ranks_of_gamma_pairs_scalar(const float *gammas, uint8_t *out, std::size_t n) const
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = rank_of_gammas(gammas[2 * i], gammas[2 * i + 1]);
}

namespace {

// The ranks of n deviates from their 2n table values through their gammas:
// four at a time in vector registers where the processor allows it.
void rank_table_values(const int32_t *table_value, const threshold_ranks &ranks, uint8_t *out, std::size_t n)
{
    if (vector_route()) {
        rank_kernels::table_values_avx2(ranks, table_value, out, n);
        return;
    }
    constexpr std::size_t piece = 16;
    float u[2 * piece];
    for (std::size_t done = 0; done < n; done += piece) {
        const std::size_t here = std::min(piece, n - done);
        table_values_to_uniforms(table_value + 2 * done, u, 2 * here);
        gamma_batch(u, u, 2 * here);
        ranks.ranks_of_gamma_pairs(u, out + done, here);
    }
}

}  // namespace

namespace {

// make_ranks with the seed words of `Words`.  The chain runs a serial run of
// dependent loads; in its shadow most deviates take their rank from their
// table values, and the seed words of the next batch are made.  The few
// deviates left undecided are ranked from their gammas after each batch.
template <class Words>
__attribute__((always_inline)) inline void make_ranks_with(generator_state &state, const threshold_ranks &ranks,
                                                           uint8_t *out, std::size_t n)
{
    entry_chain chain(state);
    int32_t seed_word = state.idum;
    word_batches<Words> words(seed_word);
    uint32_t undecided_at[batch];
    int32_t undecided_values[2 * batch];
    uint8_t undecided_ranks[batch];
    while (n > 0) {
        const std::size_t count = std::min(n, batch);
        const std::size_t undecided =
            chain.draw_ranked(words.current(), ranks, out, count, undecided_at, undecided_values,
                              [&](std::size_t block) { words.make_next(block); });
        seed_word = words.finish(count);
        rank_table_values(undecided_values, ranks, undecided_ranks, undecided);
        for (std::size_t i = 0; i < undecided; ++i)
            out[undecided_at[i]] = undecided_ranks[i];
        out += count;
        n -= count;
    }
    chain.store(state, seed_word);
}

__attribute__((target("avx2"))) void make_ranks_avx2(generator_state &state, const threshold_ranks &ranks, uint8_t *out,
                                                     std::size_t n)
{
    make_ranks_with<word_blocks_avx2>(state, ranks, out, n);
}

}  // namespace

void make_ranks_portable(generator_state &state, const threshold_ranks &ranks, uint8_t *out, std::size_t n)
{
    make_ranks_with<word_blocks_scalar>(state, ranks, out, n);
}

void make_ranks(generator_state &state, const threshold_ranks &ranks, uint8_t *out, std::size_t n)
{
    if (vector_route())
        make_ranks_avx2(state, ranks, out, n);
    else
        make_ranks_portable(state, ranks, out, n);
}

namespace {

// skip_deviates with the seed words of `Words`, made in the chain's shadow.
template <class Words>
__attribute__((always_inline)) inline void skip_deviates_with(generator_state &state, uint64_t deviates)
{
    entry_chain chain(state);
    int32_t seed_word = state.idum;
    word_batches<Words> words(seed_word);
    while (deviates > 0) {
        const auto count = static_cast<std::size_t>(std::min<uint64_t>(deviates, batch));
        chain.skip(words.current(), 2 * count, [&](std::size_t block) { words.make_next(block); });
        seed_word = words.finish(count);
        deviates -= count;
    }
    chain.store(state, seed_word);
}

__attribute__((target("avx2"))) void skip_deviates_avx2(generator_state &state, uint64_t deviates)
{
    skip_deviates_with<word_blocks_avx2>(state, deviates);
}

}  // namespace

void skip_deviates_portable(generator_state &state, uint64_t deviates)
{
    skip_deviates_with<word_blocks_scalar>(state, deviates);
}

void skip_deviates(generator_state &state, uint64_t deviates)
{
    if (vector_route())
        skip_deviates_avx2(state, deviates);
    else
        skip_deviates_portable(state, deviates);
}

void make_ranks_plain(generator_state &state, const threshold_ranks &ranks, uint8_t *out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const float gamma_nu = ibeta_gamma(ran1_value(next_table_value(state)));
        const float gamma_omega = ibeta_gamma(ran1_value(next_table_value(state)));
        out[i] = ranks.rank_of(ibeta_quotient(gamma_nu, gamma_omega));
    }
}

}  // namespace seedbank
