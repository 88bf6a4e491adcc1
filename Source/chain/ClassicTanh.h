#pragma once

#include "chain/ChainMath.h"

// GRIT's curve: the classic single-precision tanh of the freely distributable fdlibm (1993) on its expm1f,
// the one glibc's tanhf is, bit for bit (same constants, same operations in the same order, in float).
// GRIT comes ahead of the resonant filter and the phaser's feedback, which lift one unit in the last place
// of its result past 1e-6 at the output, and that tanhf is itself a unit off for one argument in seven, so
// no other tanh, however exact, would do. Three forms, kept apart: the plain one (the tests' reference, and
// the form without SSE2), four lanes in SSE2 intrinsics (which every x86 compiler builds, MSVC included)
// and eight in the compiler's vector notation for AVX2; the tests walk every float through all three.
// Included by ChainMath.h, whose declarations and helpers it uses.

namespace brivox::chainmath::classic
{
    // The float constants of the classic expm1f, given by their bits there: ln 2 in two parts (the first
    // with 17 significant bits, so its product with a small whole number is exact), 1 / ln 2, and the
    // scaled coefficients Q1 to Q5 of its rational approximation on [-ln 2 / 2, ln 2 / 2].
    constexpr float ln2High = 0x1.62e3p-1f;           // 0x3f317180
    constexpr float ln2Low = 0x1.2fefa2p-17f;         // 0x3717f7d1
    constexpr float inverseLn2 = 0x1.715476p+0f;      // 0x3fb8aa3b
    constexpr float q1 = -0x1.111112p-5f;             // 0xbd088889
    constexpr float q2 = 0x1.a01a02p-10f;             // 0x3ad00d01
    constexpr float q3 = -0x1.4ce19ap-14f;            // 0xb8a670cd
    constexpr float q4 = 0x1.0cfca8p-18f;             // 0x36867e54
    constexpr float q5 = -0x1.afdb76p-23f;            // 0xb457edbb

    // Thresholds on the bits of a magnitude (which order like the values).
    constexpr int32_t halfLn2Bits = 0x3eb17218;       // above: reduce by whole multiples of ln 2
    constexpr int32_t oneAndHalfLn2Bits = 0x3f851592; // below (and above the last): k is -1
    constexpr int32_t expTinyBits = 0x33000000;       // 2^-25: below, expm1 x is x
    constexpr int32_t tanhTinyBits = 0x24000000;      // 2^-55: below, tanh x is x (1 + x)
    constexpr int32_t oneBits = 0x3f800000;           // from 1 on, tanh = 1 - 2 / (expm1 (2|x|) + 2)
    constexpr int32_t heldBits = 0x41800000;          // 16: tanh is 1 in float from about 9.01 on
    constexpr int32_t infinityBits = 0x7f800000;      // above: NaN

    /** The classic expm1f, for the arguments tanh passes: a from -2 to 0 (k from -3 to 0) or from 2 to 32
        (k from 3 to 46). a = k ln 2 + r with |r| up to ln 2 / 2, then e^r - 1 from the rational
        approximation, with the rounding error c of the reduction carried along. */
    inline float expMinusOne (float a) noexcept
    {
        const auto aMagnitudeBits = (int32_t) (bitsOf (a) & 0x7fffffffu);

        if (aMagnitudeBits < expTinyBits)
            return a;

        int32_t k = 0;
        float r = a, c = 0.0f;

        if (aMagnitudeBits > halfLn2Bits)
        {
            // Within 1.5 ln 2 only negative arguments come here: k is -1.
            k = aMagnitudeBits < oneAndHalfLn2Bits ? -1 : (int32_t) (inverseLn2 * a + (a < 0.0f ? -0.5f : 0.5f));
            const auto kFloat = (float) k;
            const float high = a - kFloat * ln2High;   // the product is exact: ln2High has 17 significant bits
            const float low = kFloat * ln2Low;
            r = high - low;
            c = (high - r) - low;
        }

        const float halfR = 0.5f * r;
        const float halfRSquared = r * halfR;
        const float r1 = 1.0f + halfRSquared * (q1 + halfRSquared * (q2 + halfRSquared * (q3 + halfRSquared * (q4 + halfRSquared * q5))));
        const float t3 = 3.0f - r1 * halfR;
        const float e = halfRSquared * ((r1 - t3) / (6.0f - r * t3));

        if (k == 0)
            return r - (r * e - halfRSquared);

        const float corrected = (r * (e - c) - c) - halfRSquared;

        if (k == -1)
            return 0.5f * (r - corrected) - 0.5f;

        // 2^k (1 + expm1 r) - 1, the power of two added straight to the exponent bits.
        const uint32_t stepBits = (uint32_t) k << 23;

        if (k < 0)
            return floatFromBits (bitsOf (1.0f - (corrected - r)) + stepBits) - 1.0f;

        const float twoToMinusK = floatFromBits ((uint32_t) (127 - k) << 23);

        if (k < 23)
            return floatFromBits (bitsOf ((1.0f - twoToMinusK) - (corrected - r)) + stepBits);

        return floatFromBits (bitsOf ((r - (corrected + twoToMinusK)) + 1.0f) + stepBits);
    }

    /** The classic tanhf, one case at a time: the fallback where there is no SSE2, and the plain form of
        what the lanes below do. tanh |x| = 1 - 2 / (expm1 (2|x|) + 2) from 1 on, -t / (t + 2) with
        t = expm1 (-2|x|) below; from 16 on the result is 1 (as it is in float from about 9.01 on), which
        keeps expm1's k below 56 (the lanes hold the argument at 16 instead). */
    inline float tanhOneByOne (float x) noexcept
    {
        const uint32_t xBits = bitsOf (x);
        const uint32_t sign = xBits & 0x80000000u;
        const auto magnitudeBits = (int32_t) (xBits ^ sign);

        if (magnitudeBits > infinityBits)
            return x + x;   // NaN in, the same NaN out (quietened)

        if (magnitudeBits < tanhTinyBits)
            return x * (1.0f + x);

        if (magnitudeBits >= heldBits)
            return floatFromBits (oneBits | sign);

        const auto magnitude = floatFromBits ((uint32_t) magnitudeBits);
        const bool fromOne = magnitudeBits >= oneBits;
        const float t = expMinusOne ((fromOne ? 2.0f : -2.0f) * magnitude);
        const float z = fromOne ? 1.0f - 2.0f / (t + 2.0f) : -t / (t + 2.0f);
        return floatFromBits (bitsOf (z) ^ sign);
    }

   #if BRIVOX_CHAINMATH_SSE2
    inline __m128 select (__m128i mask, __m128 ifTrue, __m128 ifFalse) noexcept
    {
        const __m128 m = _mm_castsi128_ps (mask);
        return _mm_or_ps (_mm_and_ps (m, ifTrue), _mm_andnot_ps (m, ifFalse));
    }

    inline __m128i select (__m128i mask, __m128i ifTrue, __m128i ifFalse) noexcept
    {
        return _mm_or_si128 (_mm_and_si128 (mask, ifTrue), _mm_andnot_si128 (mask, ifFalse));
    }

    /** Four lanes of tanhOneByOne: every case is worked out in every lane and one picked. Below 2^-55 the
        curve runs on 1 instead, which keeps denormals (and the slow path they take in some processors)
        out of the unused lanes. */
    inline __m128 tanhLanes (__m128 x) noexcept
    {
        const auto constant = [] (float value) { return _mm_set1_ps (value); };
        const auto whole = [] (int32_t value) { return _mm_set1_epi32 (value); };

        const __m128i xBits = _mm_castps_si128 (x);
        const __m128i sign = _mm_and_si128 (xBits, whole ((int32_t) 0x80000000u));
        const __m128i magnitudeBits = _mm_xor_si128 (xBits, sign);
        const __m128i heldMagnitudeBits = select (_mm_cmplt_epi32 (magnitudeBits, whole (heldBits)), magnitudeBits, whole (heldBits));
        const __m128i isTiny = _mm_cmplt_epi32 (magnitudeBits, whole (tanhTinyBits));
        const __m128 magnitude = _mm_castsi128_ps (select (isTiny, whole (oneBits), heldMagnitudeBits));
        const __m128i fromOne = _mm_cmpgt_epi32 (magnitudeBits, whole (oneBits - 1));

        const __m128 a = _mm_mul_ps (select (fromOne, constant (2.0f), constant (-2.0f)), magnitude);
        const __m128i aMagnitudeBits = _mm_and_si128 (_mm_castps_si128 (a), whole (0x7fffffff));
        const __m128i nearestK = _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (constant (inverseLn2), a), select (fromOne, constant (0.5f), constant (-0.5f))));
        const __m128i k = select (_mm_cmpgt_epi32 (aMagnitudeBits, whole (halfLn2Bits)),
                                  select (_mm_cmplt_epi32 (aMagnitudeBits, whole (oneAndHalfLn2Bits)), whole (-1), nearestK),
                                  whole (0));
        const __m128 kFloat = _mm_cvtepi32_ps (k);
        const __m128 high = _mm_sub_ps (a, _mm_mul_ps (kFloat, constant (ln2High)));
        const __m128 low = _mm_mul_ps (kFloat, constant (ln2Low));
        const __m128 r = _mm_sub_ps (high, low);
        const __m128 c = _mm_sub_ps (_mm_sub_ps (high, r), low);
        const __m128 halfR = _mm_mul_ps (constant (0.5f), r);
        const __m128 halfRSquared = _mm_mul_ps (r, halfR);
        __m128 series = _mm_add_ps (constant (q4), _mm_mul_ps (halfRSquared, constant (q5)));
        series = _mm_add_ps (constant (q3), _mm_mul_ps (halfRSquared, series));
        series = _mm_add_ps (constant (q2), _mm_mul_ps (halfRSquared, series));
        series = _mm_add_ps (constant (q1), _mm_mul_ps (halfRSquared, series));
        const __m128 r1 = _mm_add_ps (constant (1.0f), _mm_mul_ps (halfRSquared, series));
        const __m128 t3 = _mm_sub_ps (constant (3.0f), _mm_mul_ps (r1, halfR));
        const __m128 e = _mm_mul_ps (halfRSquared, _mm_div_ps (_mm_sub_ps (r1, t3), _mm_sub_ps (constant (6.0f), _mm_mul_ps (r, t3))));
        const __m128 corrected = _mm_sub_ps (_mm_sub_ps (_mm_mul_ps (r, _mm_sub_ps (e, c)), c), halfRSquared);
        const __m128i stepBits = _mm_slli_epi32 (k, 23);
        const __m128 twoToMinusK = _mm_castsi128_ps (_mm_slli_epi32 (_mm_sub_epi32 (whole (127), k), 23));
        const auto addStep = [&] (__m128 value) { return _mm_castsi128_ps (_mm_add_epi32 (_mm_castps_si128 (value), stepBits)); };
        const __m128 correctedMinusR = _mm_sub_ps (corrected, r);

        const __m128 whenK0 = _mm_sub_ps (r, _mm_sub_ps (_mm_mul_ps (r, e), halfRSquared));
        const __m128 whenKMinus1 = _mm_sub_ps (_mm_mul_ps (constant (0.5f), _mm_sub_ps (r, corrected)), constant (0.5f));
        const __m128 whenKBelow = _mm_sub_ps (addStep (_mm_sub_ps (constant (1.0f), correctedMinusR)), constant (1.0f));
        const __m128 whenKUpTo22 = addStep (_mm_sub_ps (_mm_sub_ps (constant (1.0f), twoToMinusK), correctedMinusR));
        const __m128 whenKFrom23 = addStep (_mm_add_ps (_mm_sub_ps (r, _mm_add_ps (corrected, twoToMinusK)), constant (1.0f)));
        __m128 t = select (_mm_cmplt_epi32 (k, whole (23)), whenKUpTo22, whenKFrom23);
        t = select (_mm_cmplt_epi32 (k, whole (0)), whenKBelow, t);
        t = select (_mm_cmpeq_epi32 (k, whole (-1)), whenKMinus1, t);
        t = select (_mm_cmpeq_epi32 (k, whole (0)), whenK0, t);
        t = select (_mm_cmplt_epi32 (aMagnitudeBits, whole (expTinyBits)), a, t);

        const __m128 quotient = _mm_div_ps (select (fromOne, constant (2.0f), _mm_xor_ps (t, constant (-0.0f))), _mm_add_ps (t, constant (2.0f)));
        const __m128 z = select (fromOne, _mm_sub_ps (constant (1.0f), quotient), quotient);
        __m128 result = _mm_xor_ps (z, _mm_castsi128_ps (sign));
        result = select (isTiny, _mm_mul_ps (x, _mm_add_ps (constant (1.0f), x)), result);
        return select (_mm_cmpgt_epi32 (magnitudeBits, whole (infinityBits)), _mm_add_ps (x, x), result);
    }
   #endif

    /** classicTanh over n values in place, four lanes at a time with SSE2 (one at a time without). */
    inline void tanhInPlaceFourLanes (float* values, int n) noexcept
    {
       #if BRIVOX_CHAINMATH_SSE2
        int i = 0;

        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps (values + i, tanhLanes (_mm_loadu_ps (values + i)));

        if (i < n)
        {
            float rest[4] = {};
            std::memcpy (rest, values + i, (size_t) (n - i) * sizeof (float));
            _mm_storeu_ps (rest, tanhLanes (_mm_loadu_ps (rest)));
            std::memcpy (values + i, rest, (size_t) (n - i) * sizeof (float));
        }
       #else
        for (int i = 0; i < n; ++i)
            values[i] = tanhOneByOne (values[i]);
       #endif
    }
}

#if BRIVOX_CHAINMATH_AVX2
namespace brivox::chainmath::classic
{
    typedef float Floats8 __attribute__ ((vector_size (32)));
    typedef int32_t Ints8 __attribute__ ((vector_size (32)));

    BRIVOX_AVX2_INLINE Ints8 pick8 (Ints8 mask, Ints8 ifTrue, Ints8 ifFalse) noexcept
    {
        return (ifTrue & mask) | (ifFalse & ~mask);
    }

    BRIVOX_AVX2_INLINE Floats8 pick8 (Ints8 mask, Floats8 ifTrue, Floats8 ifFalse) noexcept
    {
        return (Floats8) pick8 (mask, (Ints8) ifTrue, (Ints8) ifFalse);
    }

    BRIVOX_AVX2_INLINE Ints8 ints8 (int32_t value) noexcept { return Ints8 {} + value; }
    BRIVOX_AVX2_INLINE Floats8 floats8 (float value) noexcept { return Floats8 {} + value; }

    /** value with bits added to its bits: a power of two added to the exponent. */
    BRIVOX_AVX2_INLINE Floats8 addBits8 (Ints8 bits, Floats8 value) noexcept { return (Floats8) ((Ints8) value + bits); }

    /** Eight lanes of tanhOneByOne in the compiler's vector notation, step for step as tanhLanes; the
        comparisons give all ones or 0 in each lane. */
    BRIVOX_AVX2_INLINE Floats8 tanhLanes8 (Floats8 x) noexcept
    {
        const auto xBits = (Ints8) x;
        const Ints8 sign = xBits & ints8 ((int32_t) 0x80000000u);
        const Ints8 magnitudeBits = xBits ^ sign;
        const Ints8 heldMagnitudeBits = pick8 (magnitudeBits < heldBits, magnitudeBits, ints8 (heldBits));
        const Ints8 isTiny = magnitudeBits < tanhTinyBits;
        const auto magnitude = (Floats8) pick8 (isTiny, ints8 (oneBits), heldMagnitudeBits);
        const Ints8 fromOne = magnitudeBits > oneBits - 1;

        const Floats8 a = pick8 (fromOne, floats8 (2.0f), floats8 (-2.0f)) * magnitude;
        const Ints8 aMagnitudeBits = (Ints8) a & ints8 (0x7fffffff);
        const auto nearestK = __builtin_convertvector (floats8 (inverseLn2) * a + pick8 (fromOne, floats8 (0.5f), floats8 (-0.5f)), Ints8);
        const Ints8 k = pick8 (aMagnitudeBits > halfLn2Bits, pick8 (aMagnitudeBits < oneAndHalfLn2Bits, ints8 (-1), nearestK), ints8 (0));
        const auto kFloat = __builtin_convertvector (k, Floats8);
        const Floats8 high = a - kFloat * ln2High;
        const Floats8 low = kFloat * ln2Low;
        const Floats8 r = high - low;
        const Floats8 c = (high - r) - low;
        const Floats8 halfR = 0.5f * r;
        const Floats8 halfRSquared = r * halfR;
        const Floats8 r1 = 1.0f + halfRSquared * (q1 + halfRSquared * (q2 + halfRSquared * (q3 + halfRSquared * (q4 + halfRSquared * q5))));
        const Floats8 t3 = 3.0f - r1 * halfR;
        const Floats8 e = halfRSquared * ((r1 - t3) / (6.0f - r * t3));
        const Floats8 corrected = (r * (e - c) - c) - halfRSquared;
        const Ints8 stepBits = k << 23;
        const auto twoToMinusK = (Floats8) ((127 - k) << 23);
        const Floats8 correctedMinusR = corrected - r;

        const Floats8 whenK0 = r - (r * e - halfRSquared);
        const Floats8 whenKMinus1 = 0.5f * (r - corrected) - 0.5f;
        const Floats8 whenKBelow = addBits8 (stepBits, 1.0f - correctedMinusR) - 1.0f;
        const Floats8 whenKUpTo22 = addBits8 (stepBits, (1.0f - twoToMinusK) - correctedMinusR);
        const Floats8 whenKFrom23 = addBits8 (stepBits, (r - (corrected + twoToMinusK)) + 1.0f);
        Floats8 t = pick8 (k < 23, whenKUpTo22, whenKFrom23);
        t = pick8 (k < 0, whenKBelow, t);
        t = pick8 (k == -1, whenKMinus1, t);
        t = pick8 (k == 0, whenK0, t);
        t = pick8 (aMagnitudeBits < expTinyBits, a, t);

        const Floats8 quotient = pick8 (fromOne, floats8 (2.0f), -t) / (t + 2.0f);
        const Floats8 z = pick8 (fromOne, 1.0f - quotient, quotient);
        Floats8 result = (Floats8) ((Ints8) z ^ sign);
        result = pick8 (isTiny, x * (1.0f + x), result);
        return pick8 (magnitudeBits > infinityBits, x + x, result);
    }

    __attribute__ ((target ("avx2"))) inline void tanhInPlaceAvx2 (float* values, int n) noexcept
    {
        int i = 0;

        for (; i + 8 <= n; i += 8)
        {
            Floats8 lanes;
            std::memcpy (&lanes, values + i, sizeof (lanes));
            lanes = tanhLanes8 (lanes);
            std::memcpy (values + i, &lanes, sizeof (lanes));
        }

        if (i < n)
        {
            Floats8 rest {};
            std::memcpy (&rest, values + i, (size_t) (n - i) * sizeof (float));
            rest = tanhLanes8 (rest);
            std::memcpy (values + i, &rest, (size_t) (n - i) * sizeof (float));
        }
    }
}
#endif

namespace brivox
{
    inline float ChainMath::classicTanh (float x) noexcept
    {
       #if BRIVOX_CHAINMATH_SSE2
        return _mm_cvtss_f32 (chainmath::classic::tanhLanes (_mm_set_ss (x)));
       #else
        return chainmath::classic::tanhOneByOne (x);
       #endif
    }

    inline void ChainMath::classicTanh (float* values, int n) noexcept
    {
       #if BRIVOX_CHAINMATH_AVX2
        if (chainmath::processorHasAvx2)
        {
            chainmath::classic::tanhInPlaceAvx2 (values, n);
            return;
        }
       #endif

        chainmath::classic::tanhInPlaceFourLanes (values, n);
    }
}
