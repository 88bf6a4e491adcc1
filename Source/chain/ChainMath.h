#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define BRIVOX_CHAINMATH_SSE2 1
#else
 #define BRIVOX_CHAINMATH_SSE2 0
#endif

namespace brivox
{
    // With GCC or Clang on x86, the chunk functions (classicTanh eight floats at a time, the sines, tanh and pow
    // four) use AVX2 where the processor has it, chosen once when the program starts: the same operations in
    // the same order on wider registers, so the same bits (AVX2 brings no fused multiply-add of its own, and the
    // build keeps contraction off).
    #if BRIVOX_CHAINMATH_SSE2 && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
     #define BRIVOX_CHAINMATH_AVX2 1
     #define BRIVOX_AVX2_INLINE __attribute__ ((target ("avx2"), always_inline)) inline
    #else
     #define BRIVOX_CHAINMATH_AVX2 0
    #endif

    /** The transcendental functions that our own effects call per sample, in two interchangeable sets with
        the same static functions: ChainMath, the program's own, and LibraryMath, the C library's.

        GRIT, RING MOD, TAPE, PULSE and AUTO PAN are templates over the set. The plug-in always runs ChainMath;
        the tests also run them with LibraryMath, to show that whole rolls render within 1e-6 of what the exact
        calls give.

        GRIT's curve needs more than closeness: it comes first, ahead of the resonant filter and the phaser's
        feedback, which lift a difference of one unit in the last place of its result to more than 1e-6 at the
        output, and the C library's tanhf is itself about one unit off for one argument in seven, so no tanh
        however exact would do. classicTanh is therefore, bit for bit, the classic single-precision tanh of
        the freely distributable fdlibm (1993) on its expm1f, the one glibc's tanhf is: same constants, same
        operations in the same order, in float. It is written as lanes that work out every case and pick
        one (four with SSE2, eight with AVX2) and, where there is no SSE2, as plain code one case at a time;
        tests walk every float through them and compare with the C library where it is glibc.

        The rest of ChainMath works in plain double arithmetic, in a fixed order of operations and without a
        library call, so it gives the same bits on every platform and compiler (the build keeps contraction
        into fused multiply-adds off); the C library's results differ from one system to the next. Every
        function is free of branches, and picks between values only with integer comparisons (a floating-point
        comparison would stop the compiler from vectorising under the default trapping-math rules), so a
        loop over a chunk that calls one vectorises; the chunk functions do the vectorising themselves where
        the compiler's would be narrower. Largest errors against the exact function, over the
        arguments the effects pass (tests/chain/ChainMathTest.cpp measures them):
        - sin of a double, |x| up to 1000: 4 units in the last place of a double (3.1 seen); sinForFloat of
          the same: 1 unit of a float;
        - tanh, and sin and cos of a float: half a unit in the last place of a float, plus a rounding of the
          double result (so 1 unit, and almost always the correctly rounded float);
        - pow of a float base from 0 to 1 and an exponent from 0 to 4: the same;
        - sinInQuadrant and cosInQuadrant, from 0 to pi / 2: 1.5 units of a float (they work in float);
        - classicTanh: what fdlibm's tanhf gives, 2.19 units of a float at worst. */
    struct ChainMath
    {
        static double sin (double x) noexcept;
        /** sin of a double, for a result that is rounded to float straight away: the shorter series suffices. */
        static float sinForFloat (double x) noexcept;
        /** sin and sinForFloat of n doubles (four at a time where the processor has AVX2): the same bits. */
        static void sin (const double* x, double* out, int n) noexcept;
        static void sinForFloat (const double* x, float* out, int n) noexcept;
        static float sin (float x) noexcept;
        static float cos (float x) noexcept;
        /** sin and cos of an angle from 0 to pi / 2 (AUTO PAN's), in float arithmetic only. */
        static float sinInQuadrant (float angle) noexcept;
        static float cosInQuadrant (float angle) noexcept;
        static float tanh (float x) noexcept;
        static float pow (float base, float exponent) noexcept;
        /** tanh of n values in place, and pow of n bases to one exponent (four at a time where the processor
            has AVX2): the same bits as one at a time. */
        static void tanh (float* values, int n) noexcept;
        static void pow (const float* bases, float exponent, float* out, int n) noexcept;
        /** tanh with exactly the bits of the classic single-precision tanh (glibc's tanhf): GRIT's curve. */
        static float classicTanh (float x) noexcept;
        /** classicTanh of n values in place, four or eight at a time; the same bits as one at a time. */
        static void classicTanh (float* values, int n) noexcept;
    };

    /** The C library's calls, for the tests' exact renders. */
    struct LibraryMath
    {
        static double sin (double x) noexcept { return std::sin (x); }
        static float sinForFloat (double x) noexcept { return (float) std::sin (x); }

        static void sin (const double* x, double* out, int n) noexcept
        {
            for (int i = 0; i < n; ++i)
                out[i] = std::sin (x[i]);
        }

        static void sinForFloat (const double* x, float* out, int n) noexcept
        {
            for (int i = 0; i < n; ++i)
                out[i] = (float) std::sin (x[i]);
        }
        static float sin (float x) noexcept { return std::sin (x); }
        static float cos (float x) noexcept { return std::cos (x); }
        static float sinInQuadrant (float angle) noexcept { return std::sin (angle); }
        static float cosInQuadrant (float angle) noexcept { return std::cos (angle); }
        static float tanh (float x) noexcept { return std::tanh (x); }
        static float pow (float base, float exponent) noexcept { return std::pow (base, exponent); }

        static void tanh (float* values, int n) noexcept
        {
            for (int i = 0; i < n; ++i)
                values[i] = std::tanh (values[i]);
        }

        static void pow (const float* bases, float exponent, float* out, int n) noexcept
        {
            for (int i = 0; i < n; ++i)
                out[i] = std::pow (bases[i], exponent);
        }
        static float classicTanh (float x) noexcept { return std::tanh (x); }

        static void classicTanh (float* values, int n) noexcept
        {
            for (int i = 0; i < n; ++i)
                values[i] = std::tanh (values[i]);
        }
    };

    //==============================================================================
}

namespace brivox::chainmath
{
    inline uint64_t bitsOf (double x) noexcept
    {
        uint64_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    inline double doubleFromBits (uint64_t bits) noexcept
    {
        double x;
        std::memcpy (&x, &bits, sizeof (x));
        return x;
    }

    inline uint32_t bitsOf (float x) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    inline float floatFromBits (uint32_t bits) noexcept
    {
        float x;
        std::memcpy (&x, &bits, sizeof (x));
        return x;
    }

   #if BRIVOX_CHAINMATH_AVX2
    typedef double Doubles4 __attribute__ ((vector_size (32)));
    typedef uint64_t Bits4 __attribute__ ((vector_size (32)));

    /** Whether this processor runs the AVX2 forms; found once, before main (not on the audio thread). */
    inline const bool processorHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports ("avx2") != 0);
   #endif

    /** Added and taken away again, rounds a double of magnitude below 2^51 to the nearest whole number;
        the whole number then also stands in the low bits of the sum. */
    constexpr double roundingShift = 0x1.8p52;

    // pi in three parts: the first two have 33 significant bits, so a whole number below 2^20 times
    // either is exact.
    constexpr double piFirst = 0x1.921fb544p+1;
    constexpr double piSecond = 0x1.0b4611a6p-33;
    constexpr double piThird = 0x1.3198a2e037073p-68;
    constexpr double inversePi = 0x1.45f306dc9c883p-2;

    // ln 2 in two parts, the first with 32 significant bits.
    constexpr double ln2First = 0x1.62e42feep-1;
    constexpr double ln2Second = 0x1.a39ef35793c76p-33;
    constexpr double inverseLn2 = 0x1.71547652b82fep+0;

    /** sin r for |r| up to a little over pi / 2: the Taylor series to r^21, whose next term is below
        2e-18 there; the coefficients are (-1)^n / (2n + 1)! rounded to double. The series in r^2 is
        summed in pairs (Estrin's scheme), which keeps the chain of dependent operations short. */
    inline double sinNearZero (double r) noexcept
    {
        const double z = r * r;
        const double z2 = z * z;
        const double z4 = z2 * z2;
        const double z8 = z4 * z4;
        const double a0 = -0x1.5555555555555p-3 + 0x1.1111111111111p-7 * z;
        const double a1 = -0x1.a01a01a01a01ap-13 + 0x1.71de3a556c734p-19 * z;
        const double a2 = -0x1.ae64567f544e4p-26 + 0x1.6124613a86d09p-33 * z;
        const double a3 = -0x1.ae7f3e733b81fp-41 + 0x1.952c77030ad4ap-49 * z;
        const double a4 = -0x1.2f49b46814157p-57 + 0x1.71b8ef6dcf572p-66 * z;
        const double p = (a0 + a1 * z2) + (a2 + a3 * z2) * z4 + a4 * z8;
        return r + r * (z * p);
    }

    /** sin r for |r| up to a little over pi / 2, for a result rounded to float: the Taylor series to r^15,
        whose next term is below 7e-12 there. */
    inline double sinNearZeroForFloat (double r) noexcept
    {
        const double z = r * r;
        const double z2 = z * z;
        const double a0 = -0x1.5555555555555p-3 + 0x1.1111111111111p-7 * z;
        const double a1 = -0x1.a01a01a01a01ap-13 + 0x1.71de3a556c734p-19 * z;
        const double a2 = -0x1.ae64567f544e4p-26 + 0x1.6124613a86d09p-33 * z;
        const double p = (a0 + a1 * z2) + a2 * (z2 * z2);
        return r + r * (z * p);
    }

    /** (-1)^k sin (x - (k - offset) pi), with k the whole number nearest x / pi + offset: sin x for
        offset 0, and cos x for offset 1/2, since cos x = (-1)^k sin (x - (k - 1/2) pi). The reduced
        argument stays within pi / 2 (and a rounding); for |x| up to 1000, k - offset has at most
        11 bits, so its products with the first two parts of pi are exact. */
    template <bool forFloat>
    inline double sinAfterHalfTurns (double x, double offset) noexcept
    {
        const double shifted = (x * inversePi + offset) + roundingShift;
        const double turns = (shifted - roundingShift) - offset;   // k - offset, exact
        const double r = ((x - turns * piFirst) - turns * piSecond) - turns * piThird;
        const uint64_t signFlip = bitsOf (shifted) << 63;      // the parity of k, as a sign bit
        const double sine = forFloat ? sinNearZeroForFloat (r) : sinNearZero (r);
        return doubleFromBits (bitsOf (sine) ^ signFlip);
    }

    /** e^r - 1 for |r| up to ln 2 / 2, for results rounded to float: the Taylor series to r^11, whose next
        term is below 1e-14 of the result there; the coefficients are 1 / n! rounded to double. */
    inline double expMinusOneNearZero (double r) noexcept
    {
        const double r2 = r * r;
        const double r4 = r2 * r2;
        const double a0 = 0x1.0p-1 + 0x1.5555555555555p-3 * r;
        const double a1 = 0x1.5555555555555p-5 + 0x1.1111111111111p-7 * r;
        const double a2 = 0x1.6c16c16c16c17p-10 + 0x1.a01a01a01a01ap-13 * r;
        const double a3 = 0x1.a01a01a01a01ap-16 + 0x1.71de3a556c734p-19 * r;
        const double a4 = 0x1.27e4fb7789f5cp-22 + 0x1.ae64567f544e4p-26 * r;
        const double p = (a0 + a1 * r2) + (a2 + a3 * r2) * r4 + a4 * (r4 * r4);
        return r + r * (r * p);
    }

    /** The two parts of e^y for y from -700 to 700: e^y = scale x (1 + fraction). */
    struct ExpParts
    {
        double scale, fraction;
    };

    inline ExpParts expParts (double y) noexcept
    {
        const double shifted = y * inverseLn2 + roundingShift;
        const double k = shifted - roundingShift;
        const double r = (y - k * ln2First) - k * ln2Second;
        // 2^k, built from the whole number k in the low bits of the shifted sum.
        const double scale = doubleFromBits ((bitsOf (shifted) + 1023) << 52);
        return { scale, expMinusOneNearZero (r) };
    }

    /** ln m for m from sqrt (1/2) to sqrt (2), for results rounded to float: 2 atanh u with
        u = (m - 1) / (m + 1), |u| below 0.172, from the series 2 (u + u^3 / 3 + u^5 / 5 + ...) to u^15,
        whose next term is below 4e-14 of the result there. m - 1 and m + 1 are exact for m a float. */
    inline double lnNearOne (double m) noexcept
    {
        const double u = (m - 1.0) / (m + 1.0);
        const double z = u * u;
        const double z2 = z * z;
        const double a0 = 1.0 / 3.0 + z * (1.0 / 5.0);
        const double a1 = 1.0 / 7.0 + z * (1.0 / 9.0);
        const double a2 = 1.0 / 11.0 + z * (1.0 / 13.0);
        const double p = (a0 + a1 * z2) + (a2 + z2 * (1.0 / 15.0)) * (z2 * z2);
        return 2.0 * u + 2.0 * u * (z * p);
    }
}

namespace brivox
{
    inline double ChainMath::sin (double x) noexcept
    {
        return chainmath::sinAfterHalfTurns<false> (x, 0.0);
    }

    inline float ChainMath::sinForFloat (double x) noexcept
    {
        return (float) chainmath::sinAfterHalfTurns<true> (x, 0.0);
    }

    #if BRIVOX_CHAINMATH_AVX2
}

namespace brivox::chainmath
{
    typedef float Floats4 __attribute__ ((vector_size (16)));
    typedef int32_t Ints4 __attribute__ ((vector_size (16)));
    typedef uint32_t UInts4 __attribute__ ((vector_size (16)));

    /** sinAfterHalfTurns with offset 0 on four doubles, step for step (the series as sinNearZero and
        sinNearZeroForFloat). */
    template <bool forFloat>
    BRIVOX_AVX2_INLINE Doubles4 sinOfFour (Doubles4 x) noexcept
    {
        const Doubles4 shifted = (x * inversePi + 0.0) + roundingShift;
        const Doubles4 turns = (shifted - roundingShift) - 0.0;
        const Doubles4 r = ((x - turns * piFirst) - turns * piSecond) - turns * piThird;
        const Bits4 signFlip = (Bits4) shifted << 63;
        const Doubles4 z = r * r;
        const Doubles4 z2 = z * z;
        const Doubles4 a0 = -0x1.5555555555555p-3 + 0x1.1111111111111p-7 * z;
        const Doubles4 a1 = -0x1.a01a01a01a01ap-13 + 0x1.71de3a556c734p-19 * z;
        const Doubles4 a2 = -0x1.ae64567f544e4p-26 + 0x1.6124613a86d09p-33 * z;
        Doubles4 p;

        if constexpr (forFloat)
        {
            p = (a0 + a1 * z2) + a2 * (z2 * z2);
        }
        else
        {
            const Doubles4 z4 = z2 * z2;
            const Doubles4 z8 = z4 * z4;
            const Doubles4 a3 = -0x1.ae7f3e733b81fp-41 + 0x1.952c77030ad4ap-49 * z;
            const Doubles4 a4 = -0x1.2f49b46814157p-57 + 0x1.71b8ef6dcf572p-66 * z;
            p = (a0 + a1 * z2) + (a2 + a3 * z2) * z4 + a4 * z8;
        }

        const Doubles4 sine = r + r * (z * p);
        return (Doubles4) ((Bits4) sine ^ signFlip);
    }

    /** expMinusOneNearZero, expParts and lnNearOne on four doubles, step for step. */
    BRIVOX_AVX2_INLINE Doubles4 expMinusOneNearZeroOfFour (Doubles4 r) noexcept
    {
        const Doubles4 r2 = r * r;
        const Doubles4 r4 = r2 * r2;
        const Doubles4 a0 = 0x1.0p-1 + 0x1.5555555555555p-3 * r;
        const Doubles4 a1 = 0x1.5555555555555p-5 + 0x1.1111111111111p-7 * r;
        const Doubles4 a2 = 0x1.6c16c16c16c17p-10 + 0x1.a01a01a01a01ap-13 * r;
        const Doubles4 a3 = 0x1.a01a01a01a01ap-16 + 0x1.71de3a556c734p-19 * r;
        const Doubles4 a4 = 0x1.27e4fb7789f5cp-22 + 0x1.ae64567f544e4p-26 * r;
        const Doubles4 p = (a0 + a1 * r2) + (a2 + a3 * r2) * r4 + a4 * (r4 * r4);
        return r + r * (r * p);
    }

    struct ExpPartsOfFour
    {
        Doubles4 scale, fraction;
    };

    BRIVOX_AVX2_INLINE ExpPartsOfFour expPartsOfFour (Doubles4 y) noexcept
    {
        const Doubles4 shifted = y * inverseLn2 + roundingShift;
        const Doubles4 k = shifted - roundingShift;
        const Doubles4 r = (y - k * ln2First) - k * ln2Second;
        const auto scale = (Doubles4) (((Bits4) shifted + 1023) << 52);
        return { scale, expMinusOneNearZeroOfFour (r) };
    }

    BRIVOX_AVX2_INLINE Doubles4 lnNearOneOfFour (Doubles4 m) noexcept
    {
        const Doubles4 u = (m - 1.0) / (m + 1.0);
        const Doubles4 z = u * u;
        const Doubles4 z2 = z * z;
        const Doubles4 a0 = 1.0 / 3.0 + z * (1.0 / 5.0);
        const Doubles4 a1 = 1.0 / 7.0 + z * (1.0 / 9.0);
        const Doubles4 a2 = 1.0 / 11.0 + z * (1.0 / 13.0);
        const Doubles4 p = (a0 + a1 * z2) + (a2 + z2 * (1.0 / 15.0)) * (z2 * z2);
        return 2.0 * u + 2.0 * u * (z * p);
    }

    /** ChainMath::tanh and ChainMath::pow on four floats, step for step. */
    BRIVOX_AVX2_INLINE Floats4 tanhOfFour (Floats4 x) noexcept
    {
        constexpr int32_t tenBits = 0x41200000;
        const auto xBits = (Ints4) x;
        const Ints4 sign = xBits & (Ints4 {} + (int32_t) 0x80000000u);
        const Ints4 magnitudeBits = xBits ^ sign;
        const Ints4 below = magnitudeBits < tenBits;
        const auto magnitude = (Floats4) ((magnitudeBits & below) | ((Ints4 {} + tenBits) & ~below));
        const auto parts = expPartsOfFour (2.0 * __builtin_convertvector (magnitude, Doubles4));
        const Doubles4 expMinusOne = parts.scale * parts.fraction + (parts.scale - 1.0);
        const auto result = __builtin_convertvector (expMinusOne / (expMinusOne + 2.0), Floats4);
        return (Floats4) ((Ints4) result | sign);
    }

    BRIVOX_AVX2_INLINE Floats4 powOfFour (Floats4 base, float exponent) noexcept
    {
        const auto baseBits = (UInts4) base;
        const UInts4 mantissaBits = baseBits & 0x007fffffu;
        const auto above = (UInts4) (mantissaBits >= 0x003504f3u) & 1u;   // the mantissa of sqrt (2) as a float
        const auto m = (Floats4) ((mantissaBits | 0x3f800000u) - (above << 23));
        const auto e = __builtin_convertvector ((Ints4) (baseBits >> 23) - 127 + (Ints4) above, Doubles4);
        const Doubles4 lnBase = (e * ln2First + lnNearOneOfFour (__builtin_convertvector (m, Doubles4))) + e * ln2Second;
        const auto parts = expPartsOfFour ((double) exponent * lnBase);
        const auto result = __builtin_convertvector (parts.scale + parts.scale * parts.fraction, Floats4);
        const auto keep = (UInts4) (baseBits >= 0x00800000u);
        return (Floats4) ((UInts4) result & keep);
    }

    __attribute__ ((target ("avx2"))) inline void tanhAvx2 (float* values, int n) noexcept
    {
        int i = 0;

        for (; i + 4 <= n; i += 4)
        {
            Floats4 lanes;
            std::memcpy (&lanes, values + i, sizeof (lanes));
            lanes = tanhOfFour (lanes);
            std::memcpy (values + i, &lanes, sizeof (lanes));
        }

        for (; i < n; ++i)
            values[i] = ChainMath::tanh (values[i]);
    }

    __attribute__ ((target ("avx2"))) inline void powAvx2 (const float* bases, float exponent, float* out, int n) noexcept
    {
        int i = 0;

        for (; i + 4 <= n; i += 4)
        {
            Floats4 lanes;
            std::memcpy (&lanes, bases + i, sizeof (lanes));
            lanes = powOfFour (lanes, exponent);
            std::memcpy (out + i, &lanes, sizeof (lanes));
        }

        for (; i < n; ++i)
            out[i] = ChainMath::pow (bases[i], exponent);
    }

    template <bool forFloat, typename Out>
    __attribute__ ((target ("avx2"))) inline void sinesAvx2 (const double* x, Out* out, int n) noexcept
    {
        int i = 0;

        for (; i + 4 <= n; i += 4)
        {
            Doubles4 lanes;
            std::memcpy (&lanes, x + i, sizeof (lanes));
            const Doubles4 sines = sinOfFour<forFloat> (lanes);

            for (int j = 0; j < 4; ++j)
                out[i + j] = (Out) sines[j];
        }

        for (; i < n; ++i)
            out[i] = (Out) sinAfterHalfTurns<forFloat> (x[i], 0.0);
    }
}

namespace brivox
{
    #endif

    inline void ChainMath::sin (const double* x, double* out, int n) noexcept
    {
       #if BRIVOX_CHAINMATH_AVX2
        if (chainmath::processorHasAvx2)
        {
            chainmath::sinesAvx2<false> (x, out, n);
            return;
        }
       #endif

        for (int i = 0; i < n; ++i)
            out[i] = sin (x[i]);
    }

    inline void ChainMath::sinForFloat (const double* x, float* out, int n) noexcept
    {
       #if BRIVOX_CHAINMATH_AVX2
        if (chainmath::processorHasAvx2)
        {
            chainmath::sinesAvx2<true> (x, out, n);
            return;
        }
       #endif

        for (int i = 0; i < n; ++i)
            out[i] = sinForFloat (x[i]);
    }

    inline float ChainMath::sin (float x) noexcept
    {
        return (float) chainmath::sinAfterHalfTurns<true> ((double) x, 0.0);
    }

    inline float ChainMath::cos (float x) noexcept
    {
        return (float) chainmath::sinAfterHalfTurns<true> ((double) x, 0.5);
    }
}

namespace brivox::chainmath
{
    /** sin and cos of x for |x| up to pi / 4 (and a little more), in float: the Taylor series to x^9 and
        x^10, whose next terms are below 3e-9 of the result there. */
    inline float sinNearZeroInFloat (float x) noexcept
    {
        const float z = x * x;
        return x + x * (z * (-0x1.555556p-3f + z * (0x1.111112p-7f + z * (-0x1.a01a02p-13f + z * 0x1.71de3ap-19f))));
    }

    inline float cosNearZeroInFloat (float x) noexcept
    {
        const float z = x * x;
        return 1.0f + z * (-0.5f + z * (0x1.555556p-5f + z * (-0x1.6c16c2p-10f + z * (0x1.a01a02p-16f + z * -0x1.27e4fcp-22f))));
    }

    /** For an angle a from 0 to pi / 2: up to pi / 4 the series on a itself, above on r = pi / 2 - a (in
        two parts, the first difference exact), with sin a = cos r and cos a = sin r. Chosen on the bits,
        so that a loop over a chunk vectorises. */
    struct QuadrantParts
    {
        float sine, cosine;
    };

    inline QuadrantParts sinAndCosInQuadrant (float angle) noexcept
    {
        constexpr float halfPiHigh = 0x1.921fb6p+0f;    // pi / 2 rounded to float
        constexpr float halfPiLow = -0x1.777a5cp-25f;   // pi / 2 - halfPiHigh
        constexpr int32_t quarterPiBits = 0x3f490fdb;   // pi / 4 rounded to float
        const uint32_t nearZero = 0u - (uint32_t) ((int32_t) bitsOf (angle) <= quarterPiBits);   // all ones or 0
        const float fromTop = (halfPiHigh - angle) + halfPiLow;
        const float x = floatFromBits ((bitsOf (angle) & nearZero) | (bitsOf (fromTop) & ~nearZero));
        const uint32_t sinBits = bitsOf (sinNearZeroInFloat (x));
        const uint32_t cosBits = bitsOf (cosNearZeroInFloat (x));
        return { floatFromBits ((sinBits & nearZero) | (cosBits & ~nearZero)),
                 floatFromBits ((cosBits & nearZero) | (sinBits & ~nearZero)) };
    }
}

namespace brivox
{
    inline float ChainMath::sinInQuadrant (float angle) noexcept
    {
        return chainmath::sinAndCosInQuadrant (angle).sine;
    }

    inline float ChainMath::cosInQuadrant (float angle) noexcept
    {
        return chainmath::sinAndCosInQuadrant (angle).cosine;
    }

    inline float ChainMath::tanh (float x) noexcept
    {
        using namespace chainmath;

        // tanh |x| = (e^2|x| - 1) / (e^2|x| + 1), from e^2|x| - 1 without cancellation; beyond 10 the float
        // result is 1, so |x| is held there (on its bits, which order like the values).
        const uint32_t xBits = bitsOf (x);
        const uint32_t sign = xBits & 0x80000000u;
        const auto magnitudeBits = (int32_t) (xBits ^ sign);
        constexpr int32_t tenBits = 0x41200000;
        const float magnitude = floatFromBits ((uint32_t) (magnitudeBits < tenBits ? magnitudeBits : tenBits));

        const auto parts = expParts (2.0 * (double) magnitude);
        const double expMinusOne = parts.scale * parts.fraction + (parts.scale - 1.0);
        const auto result = (float) (expMinusOne / (expMinusOne + 2.0));
        return floatFromBits (bitsOf (result) | sign);
    }

    inline float ChainMath::pow (float base, float exponent) noexcept
    {
        using namespace chainmath;

        // base = m 2^e with m from sqrt (1/2) to sqrt (2), taken apart on its bits; then e^(exponent ln base).
        const uint32_t baseBits = bitsOf (base);
        const uint32_t mantissaBits = baseBits & 0x007fffffu;
        const int32_t above = mantissaBits >= 0x003504f3u ? 1 : 0;   // the mantissa of sqrt (2) as a float
        const float m = floatFromBits ((mantissaBits | 0x3f800000u) - ((uint32_t) above << 23));
        const auto e = (double) ((int32_t) (baseBits >> 23) - 127 + above);

        const double lnBase = (e * ln2First + lnNearOne ((double) m)) + e * ln2Second;
        const auto parts = expParts ((double) exponent * lnBase);
        const auto result = (float) (parts.scale + parts.scale * parts.fraction);

        // A zero or subnormal base gives 0 (subnormals are flushed on the audio thread anyway); chosen on the
        // bits, so that the compiler keeps the loop straight.
        const uint32_t keep = baseBits < 0x00800000u ? 0u : 0xffffffffu;
        return floatFromBits (bitsOf (result) & keep);
    }

    //==============================================================================
}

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

    /** classicTanh over n values in place, four lanes at a time with SSE2 (one at a time without). */
    void tanhInPlaceFourLanes (float* values, int n) noexcept;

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
}

namespace brivox
{
    #if BRIVOX_CHAINMATH_AVX2
}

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

namespace brivox
{
    #endif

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

    inline void chainmath::classic::tanhInPlaceFourLanes (float* values, int n) noexcept
    {
       #if BRIVOX_CHAINMATH_SSE2
        using chainmath::classic::tanhLanes;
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
            values[i] = chainmath::classic::tanhOneByOne (values[i]);
       #endif
    }

    inline void ChainMath::tanh (float* values, int n) noexcept
    {
       #if BRIVOX_CHAINMATH_AVX2
        if (chainmath::processorHasAvx2)
        {
            chainmath::tanhAvx2 (values, n);
            return;
        }
       #endif

        for (int i = 0; i < n; ++i)
            values[i] = tanh (values[i]);
    }

    inline void ChainMath::pow (const float* bases, float exponent, float* out, int n) noexcept
    {
       #if BRIVOX_CHAINMATH_AVX2
        if (chainmath::processorHasAvx2)
        {
            chainmath::powAvx2 (bases, exponent, out, n);
            return;
        }
       #endif

        for (int i = 0; i < n; ++i)
            out[i] = pow (bases[i], exponent);
    }
}
