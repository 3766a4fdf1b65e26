// The uniform generator ran1 and the rrandom / shuffle deviates built on it.
#include "random.h"

#include <bit>
#include <limits>

namespace seedbank {

namespace {

constexpr int32_t multiplier = generator_multiplier;
constexpr int32_t modulus = generator_modulus;
constexpr int32_t schrage_quotient = 127773;  // modulus / multiplier
constexpr int32_t schrage_remainder = 2836;   // modulus % multiplier
constexpr int table_size = shuffle_table_size;
constexpr int32_t table_divisor = 67108864;  // 1 + (modulus - 1) / table_size

constexpr double scale = uniform_scale;
// The double nearest to 1 - 1.2e-7.
constexpr double upper_bound = 0.99999988;
constexpr float clamp_value = largest_uniform;

static_assert(std::bit_cast<uint64_t>(scale) == 0x3E00000000200000u);
static_assert(std::bit_cast<uint64_t>(upper_bound) == 0x3FEFFFFFBF935359u);
static_assert(std::bit_cast<uint32_t>(clamp_value) == 0x3F7FFFFEu);
static_assert(table_divisor == 1 << table_slot_shift);
static_assert(schrage_quotient == modulus / multiplier);
static_assert(schrage_remainder == modulus % multiplier);
static_assert(table_divisor == 1 + (modulus - 1) / table_size);
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559);
// rrandom_round forms int * float exactly: at most 31 + 24 significant bits.
static_assert(std::numeric_limits<long double>::digits >= 64, "extended precision (64-bit significand) is required");

// The shared shuffle table; iy == 0 means "not filled yet".
std::array<int32_t, table_size> iv{};
int32_t iy = 0;

// rrandom's (and so shuffle's) seed word.
int32_t rrandom_idum = -1;

}  // namespace

int32_t ran1_step(int32_t s)
{
    // For s in 0..2147483647: k <= 16807, s - k * 127773 <= 127772, so both
    // products fit (16807 * 127772 = 2147463604, 2836 * 16807 = 47664652).
    const int32_t k = s / schrage_quotient;
    int32_t next = multiplier * (s - k * schrage_quotient) - schrage_remainder * k;
    if (next < 0)
        next += modulus;
    return next;
}

float ran1_value(int32_t table_value)
{
    // The double product rounds once more than the exact one, but only for
    // table value 2147483583, which the clamp covers (the clamp step below).
    const float temp = static_cast<float>(static_cast<double>(table_value) * scale);
    if (static_cast<double>(temp) > upper_bound)
        return clamp_value;
    return temp;
}

generator_state seeded_state(int32_t seed_word)
{
    generator_state state;
    int32_t s = (seed_word < 0 && seed_word != std::numeric_limits<int32_t>::min()) ? -seed_word : 1;
    for (int j = table_fill_steps - 1; j >= 0; --j) {
        s = ran1_step(s);
        if (j < table_size)
            state.iv[static_cast<std::size_t>(j)] = s;
    }
    state.iy = state.iv[0];
    state.idum = s;
    return state;
}

float ran1(int32_t *idum)
{
    if (*idum <= 0 || iy == 0) {
        const generator_state seeded = seeded_state(*idum);
        iv = seeded.iv;
        iy = seeded.iy;
        *idum = seeded.idum;
    }
    *idum = ran1_step(*idum);
    // iy lies in 0..2147483646 (0 only after an out-of-domain seed word).
    const auto j = static_cast<std::size_t>(iy / table_divisor);
    iy = iv[j];
    iv[j] = *idum;
    return ran1_value(iy);
}

int rrandom_round(int imax, float r)
{
    // int (31 significant bits) times float (24) is exact in the 64-bit
    // significand of long double; double would round it for |imax| >= 2^29.
    const long double product = static_cast<long double>(imax) * r;
    int imax_r = static_cast<int>(product);
    if (product - imax_r > 0.5L)
        ++imax_r;
    return imax_r;
}

int rrandom(int imax)
{
    const float r = ran1(&rrandom_idum);
    return rrandom_round(imax, r);
}

void shuffle(int **array, int idim)
{
    for (int num = idim - 1; num >= 0; --num) {
        const int rnum = rrandom(idim - 1);
        int *temp = array[num];
        array[num] = array[rnum];
        array[rnum] = temp;
    }
}

void restart_random_module()
{
    iv = {};
    iy = 0;
    rrandom_idum = -1;
}

}  // namespace seedbank
