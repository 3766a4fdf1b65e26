// ibeta(1, 1)'s gammas in batches, through the vector logarithm when the
// processor allows it.
#include "gamma_batch.h"

#include "beta.h"

namespace seedbank {

namespace {

// The library picks its AVX2 variant only when the processor has AVX2 and
// FMA; anything else would be a different logarithm, so the scalar route
// is taken there.
bool processor_has_vector_log()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// Four uniforms at a time.
__attribute__((target("avx2,fma"))) void gamma_batch_avx2(const float *u, float *gamma,
                                                           std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(gamma + i, gamma_of_uniform_4(_mm_loadu_ps(u + i)));
    for (; i < n; ++i)
        gamma[i] = ibeta_gamma(u[i]);
}

}  // namespace

void gamma_batch_scalar(const float *u, float *gamma, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        gamma[i] = ibeta_gamma(u[i]);
}

void gamma_batch(const float *u, float *gamma, std::size_t n)
{
    if (gamma_batch_uses_vector_log())
        gamma_batch_avx2(u, gamma, n);
    else
        gamma_batch_scalar(u, gamma, n);
}

bool gamma_batch_uses_vector_log()
{
    // Asked on first use, so that callers' own static initialisers see the
    // answer whatever the order of initialisation.
    static const bool available = processor_has_vector_log();
    return available;
}

}  // namespace seedbank
