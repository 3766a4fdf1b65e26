// The gamma deviates of ibeta(1, 1), many at a time.
//
// With both shapes 1 every product of uniforms is one uniform, so a gamma is
// -log(u) of a single float: in double, rounded to float, or the floor
// 13.815510749816895f when u is at or below 1e-6.  The batch routine takes
// the logarithms four at a time with the C library's AVX2 vector logarithm
// where the processor has AVX2 and FMA, and with std::log elsewhere.  For
// every float u in (1e-6, 1) the two logarithms, once rounded to float, are
// the same value; a test checks every such float.
#pragma once
#include <cstddef>

#include <immintrin.h>

// The C library's AVX2 logarithm of four doubles (libmvec).
extern "C" __m256d _ZGVdN4v_log(__m256d x);

namespace seedbank {

// gamma[i] = ibeta_gamma(u[i]) for i < n.  `u` and `gamma` may be the same
// array.
void gamma_batch(const float *u, float *gamma, std::size_t n);

// The same through std::log only: the reference for gamma_batch.
void gamma_batch_scalar(const float *u, float *gamma, std::size_t n);

// True when gamma_batch uses the vector logarithm on this processor.
bool gamma_batch_uses_vector_log();

// ibeta_gamma of four uniforms: widened to double, their logarithm, negated
// and rounded to float; lanes at or below 1e-6 take the floor.  The
// comparison and the floor are the scalar routine's, lane by lane.  Only
// where gamma_batch_uses_vector_log().
__attribute__((target("avx2,fma"), always_inline)) inline __m128 gamma_of_uniform_4(__m128 u)
{
    const __m256d x = _mm256_cvtps_pd(u);
    const __m256d above = _mm256_cmp_pd(x, _mm256_set1_pd(1e-6), _CMP_GT_OQ);
    // Lanes that take the floor get 1.0 for the logarithm, harmless.
    const __m256d logs = _ZGVdN4v_log(_mm256_blendv_pd(_mm256_set1_pd(1.0), x, above));
    const __m128 negated = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_setzero_pd(), logs));
    // Select per lane: the rounded negated logarithm above the threshold,
    // the floor (-ln 1e-6 to the nearest float) elsewhere.  The double mask
    // narrowed to 32 bits per lane.
    const __m128i above_bits = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_castpd_si256(above), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
    return _mm_blendv_ps(_mm_set1_ps(0x1.ba18aap+3f), negated, _mm_castsi128_ps(above_bits));
}

}  // namespace seedbank
