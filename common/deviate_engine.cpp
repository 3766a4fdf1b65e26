// ibeta(1, 1) deviates in batches, reduced to ranks among fixed thresholds.
#include "deviate_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "beta.h"
#include "gamma_batch.h"
#include "random.h"

#include <immintrin.h>

namespace seedbank {

namespace {

constexpr int table_size = 32;
constexpr int init_steps = 40;  // the first 8 are discarded

// 1 - 2^-23: ran1 returns the smaller of this and the rounded product.
constexpr float clamp_value = 0x1.fffffcp-1f;
constexpr double scale = 0x1.00000002p-31;

// Deviates per batch: the chain runs alone first, then the independent
// work (scaling, logarithms, quotients) runs over the whole batch.
constexpr std::size_t batch = 512;

// ran1_value over a batch: the product rounded once to float, then the
// clamp, which only the three floats 1 - 2^-23, 1 - 2^-24 and 1 exceed, so
// it is the smaller of the two.
void table_values_to_uniforms(const int32_t *table_value, float *u, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        u[i] = std::min(static_cast<float>(static_cast<double>(table_value[i]) * scale), clamp_value);
}

}  // namespace

generator_state seeded_state(int32_t seed_word)
{
    generator_state state;
    // As ran1: -s seeds with s; 0, positive values and INT32_MIN with 1.
    int32_t s = (seed_word < 0 && seed_word != std::numeric_limits<int32_t>::min()) ? -seed_word : 1;
    for (int j = init_steps - 1; j >= 0; --j) {
        s = ran1_step(s);
        if (j < table_size)
            state.iv[static_cast<std::size_t>(j)] = s;
    }
    state.iy = state.iv[0];
    state.idum = s;
    return state;
}

void skip_deviates(generator_state &state, uint64_t deviates)
{
    for (uint64_t i = 0; i < deviates; ++i) {
        next_table_value(state);
        next_table_value(state);
    }
}

threshold_ranks::threshold_ranks(std::vector<double> thresholds) : sorted_(std::move(thresholds))
{
    if (sorted_.size() >= undecided)
        throw std::invalid_argument("at most 254 thresholds");
    std::sort(sorted_.begin(), sorted_.end());
    // A slice is decided when no threshold lies within 2^-50 of it: the
    // double quotient is within 2^-53 of the extended one, so both fall on
    // the same side of every threshold.
    const double margin = 0x1p-50;
    for (unsigned slice = 0; slice < slices; ++slice) {
        const double low = static_cast<double>(slice) / slices;
        const double high = static_cast<double>(slice + 1) / slices;
        const bool near = std::any_of(sorted_.begin(), sorted_.end(), [&](double t) {
            return t >= low - margin && t <= high + margin;
        });
        slice_rank_[slice] = near ? undecided : rank_of(static_cast<long double>(low));
    }
}

uint8_t threshold_ranks::index_of(double threshold) const
{
    const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), threshold);
    if (at == sorted_.end() || *at != threshold)
        throw std::invalid_argument("not one of the thresholds");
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

constexpr uint64_t modulus = 2147483647u;
constexpr uint64_t multiplier = 16807u;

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
// `seed_word` (entry k: the word after k + 1 steps of fold_step).  Returns
// the last word.  Words four apart are one step of the fourth power of the
// multiplier apart, so the words are not one serial chain.
int32_t word_entries_ahead_scalar(int32_t seed_word, uint64_t *entries, std::size_t n)
{
    uint32_t words[4] = {};
    for (std::size_t k = 0; k < n; ++k) {
        if (k < 4)
            words[k] = static_cast<uint32_t>(seed_word = fold_step(seed_word));
        else
            words[k % 4] = multiply_mod(words[k % 4], multiplier_4);
        entries[k] = chain_entry(words[k % 4]);
    }
    return n == 0 ? seed_word : static_cast<int32_t>(entries[n - 1] >> 32);
}

// multiply_mod in the four 64-bit lanes of x, each below 2^31.
__attribute__((target("avx2"))) inline __m256i multiply_mod_4(__m256i x, __m256i m)
{
    const __m256i prime = _mm256_set1_epi64x(static_cast<int64_t>(modulus));
    __m256i product = _mm256_mul_epu32(x, m);
    product = _mm256_add_epi64(_mm256_and_si256(product, prime), _mm256_srli_epi64(product, 31));
    product = _mm256_add_epi64(_mm256_and_si256(product, prime), _mm256_srli_epi64(product, 31));
    const __m256i at_least_prime = _mm256_cmpgt_epi64(product, _mm256_set1_epi64x(static_cast<int64_t>(modulus - 1)));
    return _mm256_sub_epi64(product, _mm256_and_si256(at_least_prime, prime));
}

// Sixteen entries at a time: four registers of four consecutive words, each
// lane stepped sixteen words on by the sixteenth power of the multiplier,
// four independent chains of products.
__attribute__((target("avx2"))) int32_t word_entries_ahead_avx2(int32_t seed_word, uint64_t *entries, std::size_t n)
{
    if (n < 32)
        return word_entries_ahead_scalar(seed_word, entries, n);
    word_entries_ahead_scalar(seed_word, entries, 16);
    __m256i lanes[4];
    for (std::size_t r = 0; r < 4; ++r)
        lanes[r] = _mm256_srli_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(entries + 4 * r)), 32);
    const __m256i step = _mm256_set1_epi64x(static_cast<int64_t>(multiplier_16));
    std::size_t k = 16;
    for (; k + 16 <= n; k += 16)
        for (std::size_t r = 0; r < 4; ++r) {
            lanes[r] = multiply_mod_4(lanes[r], step);
            const __m256i entry = _mm256_or_si256(_mm256_slli_epi64(lanes[r], 32), _mm256_srli_epi64(lanes[r], 26));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(entries + k + 4 * r), entry);
        }
    for (; k < n; ++k)
        entries[k] = chain_entry(static_cast<uint32_t>(fold_step(static_cast<int32_t>(entries[k - 1] >> 32))));
    return static_cast<int32_t>(entries[n - 1] >> 32);
}

// The shuffle chain with its table held as entries, over draws whose seed
// words are known ahead.
class entry_chain {
public:
    explicit entry_chain(const generator_state &state) : index_(static_cast<uint32_t>(state.iy) >> 26), iy_(state.iy)
    {
        for (std::size_t i = 0; i < table_.size(); ++i)
            table_[i] = chain_entry(static_cast<uint32_t>(state.iv[i]));
    }

    // Table values of draws whose seed words are words[0..n).
    __attribute__((always_inline)) void draw(const uint64_t *word_entries, int32_t *values, std::size_t n)
    {
        uint32_t index = index_;
        uint64_t entry = 0;
        for (std::size_t k = 0; k < n; ++k) {
            entry = table_[index];
            table_[index] = word_entries[k];
            index = static_cast<uint32_t>(entry);
            values[k] = static_cast<int32_t>(entry >> 32);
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
    __attribute__((target("avx2,fma"), always_inline)) static void rank_4(const threshold_ranks &ranks, __m128 nu, __m128 omega,
                                                              uint8_t *out)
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
    __attribute__((target("avx2,fma"), always_inline)) static void rank_pairs_4(const threshold_ranks &ranks, __m128 first_two,
                                                                    __m128 second_two, uint8_t *out)
    {
        rank_4(ranks, _mm_shuffle_ps(first_two, second_two, _MM_SHUFFLE(2, 0, 2, 0)),
               _mm_shuffle_ps(first_two, second_two, _MM_SHUFFLE(3, 1, 3, 1)), out);
    }

    __attribute__((target("avx2,fma"))) static void gamma_pairs_avx2(const threshold_ranks &ranks,
                                                                        const float *gammas, uint8_t *out,
                                                                        std::size_t n)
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
        const __m128 uniform =
            _mm_min_ps(_mm256_cvtpd_ps(_mm256_mul_pd(wide, _mm256_set1_pd(scale))), _mm_set1_ps(clamp_value));
        return gamma_of_uniform_4(uniform);
    }

    // The ranks of n deviates whose 2n table values are given.
    __attribute__((target("avx2,fma"))) static void table_values_avx2(const threshold_ranks &ranks,
                                                                         const int32_t *values, uint8_t *out,
                                                                         std::size_t n)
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

// The chain of one batch interleaved with the ranks of the previous one:
// eight draws, then four deviates' ranks, so that the arithmetic fills the
// time the chain's loads leave idle.
struct interleaved_batch {
    entry_chain &chain;
    const uint64_t *entries;  // of the draws of this batch
    int32_t *values;          // their table values
    std::size_t draws;
    const int32_t *previous;  // table values of the previous batch
    uint8_t *previous_out;    // its ranks
    std::size_t pending;      // its deviates
};

struct interleaved_kernel {
    __attribute__((target("avx2,fma"))) static void run(const threshold_ranks &ranks, const interleaved_batch &b)
    {
        std::size_t drawn = 0;
        std::size_t done = 0;
        for (; done + 4 <= b.pending; done += 4) {
            const std::size_t draw_to = std::min(b.draws, drawn + 8);
            b.chain.draw(b.entries + drawn, b.values + drawn, draw_to - drawn);
            drawn = draw_to;
            rank_kernels::rank_pairs_4(ranks, rank_kernels::gammas_of_values_4(b.previous + 2 * done),
                                       rank_kernels::gammas_of_values_4(b.previous + 2 * done + 4),
                                       b.previous_out + done);
        }
        rank_kernels::table_values_avx2(ranks, b.previous + 2 * done, b.previous_out + done, b.pending - done);
        b.chain.draw(b.entries + drawn, b.values + drawn, b.draws - drawn);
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

// The work on a batch of table values that does not depend on the chain:
// uniforms, gammas, ranks.  Done in pieces, so it can run while the chain of
// the next batch waits on its loads.
constexpr std::size_t piece = 16;  // deviates

void rank_piece(const int32_t *table_value, const threshold_ranks &ranks, uint8_t *out, std::size_t n)
{
    float u[2 * piece];
    table_values_to_uniforms(table_value, u, 2 * n);
    gamma_batch(u, u, 2 * n);
    ranks.ranks_of_gamma_pairs(u, out, n);
}

int32_t word_entries_ahead(int32_t seed_word, uint64_t *entries, std::size_t n)
{
    return vector_route() ? word_entries_ahead_avx2(seed_word, entries, n)
                          : word_entries_ahead_scalar(seed_word, entries, n);
}

}  // namespace

void make_ranks(generator_state &state, const threshold_ranks &ranks, uint8_t *out, std::size_t n)
{
    // The chain is a serial run of dependent loads; the rest is independent
    // arithmetic.  Interleaving the previous batch's pieces with the chain of
    // the current batch lets the processor do both at once.
    static_assert(batch % piece == 0);
    entry_chain chain(state);
    int32_t seed_word = state.idum;
    uint64_t entries[2 * batch];
    int32_t table_value[2][2 * batch];
    std::size_t pending = 0;  // deviates of the previous batch
    uint8_t *pending_out = out;
    int current = 0;
    while (n > 0 || pending > 0) {
        const std::size_t count = std::min(n, batch);
        seed_word = word_entries_ahead(seed_word, entries, 2 * count);
        int32_t *values = table_value[current];
        const int32_t *previous = table_value[1 - current];
        if (vector_route()) {
            interleaved_kernel::run(ranks, {chain, entries, values, 2 * count, previous, pending_out, pending});
        } else {
            std::size_t drawn = 0;
            for (std::size_t done = 0; done < pending; done += piece) {
                const std::size_t here = std::min(piece, pending - done);
                const std::size_t draw_to = std::min(2 * count, drawn + 2 * piece);
                chain.draw(entries + drawn, values + drawn, draw_to - drawn);
                drawn = draw_to;
                rank_piece(previous + 2 * done, ranks, pending_out + done, here);
            }
            chain.draw(entries + drawn, values + drawn, 2 * count - drawn);
        }
        pending_out += pending;
        pending = count;
        n -= count;
        current = 1 - current;
    }
    chain.store(state, seed_word);
}

void make_ranks_plain(generator_state &state, const threshold_ranks &ranks, uint8_t *out,
                      std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const float gamma_nu = ibeta_gamma(ran1_value(next_table_value(state)));
        const float gamma_omega = ibeta_gamma(ran1_value(next_table_value(state)));
        out[i] = ranks.rank_of(ibeta_quotient(gamma_nu, gamma_omega));
    }
}

}  // namespace seedbank
