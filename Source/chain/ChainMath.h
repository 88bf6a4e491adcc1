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

        Which bits are the same everywhere: ChainMath's own functions are plain IEEE arithmetic in a fixed
        order of operations, without a library call, so they give the same bits on every platform and with
        every compiler that honours -ffp-contract=off (which the build sets, with fast math off) and works in
        each type's own precision (not in the x87's wider registers), with AVX2 or without. The chain's other
        calls of the C library (its sin, tanh, exp, pow and log10, outside this file), and the framework
        processors' copies (ChorusUnit, PhaserUnit, ReverbUnit), which keep the framework's bits on this
        platform, differ from one C runtime to the next: a roll's sound agrees across C runtimes to about
        5e-6, not bit for bit, while the roll and its descriptions (--describe, --find) are the same
        everywhere.

        Each kernel (ChainMathKernels.h) is written once over its lanes, a float or a double or four of them,
        and the one-at-a-time calls and the chunk functions run the same text. The kernels are free of
        branches, and pick between values only with integer comparisons (a floating-point comparison would
        stop the compiler from vectorising under the default trapping-math rules), so a loop over a chunk
        that calls one vectorises; the chunk functions do the vectorising themselves where the compiler's
        would be narrower. classicTanh, GRIT's curve, is the classic single-precision tanh bit for bit
        (ClassicTanh.h says why). Largest errors against the exact function, over the arguments the effects
        pass (tests/chain/ChainMathTest.cpp measures them):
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

    // The conversions the kernels make, one value at a time (exact, apart from the rounding to float).
    inline double toDoubles (float x) noexcept { return (double) x; }
    inline double toDoubles (int32_t x) noexcept { return (double) x; }
    inline float toFloats (double x) noexcept { return (float) x; }

    /** The 32-bit integer lanes that go with float lanes, for the kernels that work on a float's bits. */
    template <typename Floats>
    struct IntegerLanes;

    template <>
    struct IntegerLanes<float>
    {
        using Signed = int32_t;
        using Unsigned = uint32_t;
    };

   #if BRIVOX_CHAINMATH_AVX2
    typedef double Doubles4 __attribute__ ((vector_size (32)));
    typedef uint64_t Bits4 __attribute__ ((vector_size (32)));
    typedef float Floats4 __attribute__ ((vector_size (16)));
    typedef int32_t Ints4 __attribute__ ((vector_size (16)));
    typedef uint32_t UInts4 __attribute__ ((vector_size (16)));

    /** Whether this processor runs the AVX2 forms; found once, before main (not on the audio thread). */
    inline const bool processorHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports ("avx2") != 0);

    // The same helpers on four lanes: bits of the same width, and lane-wise conversions.
    BRIVOX_AVX2_INLINE Bits4 bitsOf (Doubles4 x) noexcept { return (Bits4) x; }
    BRIVOX_AVX2_INLINE Doubles4 doubleFromBits (Bits4 bits) noexcept { return (Doubles4) bits; }
    BRIVOX_AVX2_INLINE UInts4 bitsOf (Floats4 x) noexcept { return (UInts4) x; }
    BRIVOX_AVX2_INLINE Floats4 floatFromBits (UInts4 bits) noexcept { return (Floats4) bits; }
    BRIVOX_AVX2_INLINE Doubles4 toDoubles (Floats4 x) noexcept { return __builtin_convertvector (x, Doubles4); }
    BRIVOX_AVX2_INLINE Doubles4 toDoubles (Ints4 x) noexcept { return __builtin_convertvector (x, Doubles4); }
    BRIVOX_AVX2_INLINE Floats4 toFloats (Doubles4 x) noexcept { return __builtin_convertvector (x, Floats4); }

    template <>
    struct IntegerLanes<Floats4>
    {
        using Signed = Ints4;
        using Unsigned = UInts4;
    };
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

    // The kernels for one value at a time, as plain inline functions.
    #define BRIVOX_CHAINMATH_KERNEL inline
    #include "chain/ChainMathKernels.h"
    #undef BRIVOX_CHAINMATH_KERNEL
}

#if BRIVOX_CHAINMATH_AVX2
namespace brivox::chainmath::avx2
{
    // The same kernels for four lanes, built for AVX2 and inlined into the chunk functions below.
    #define BRIVOX_CHAINMATH_KERNEL BRIVOX_AVX2_INLINE
    #include "chain/ChainMathKernels.h"
    #undef BRIVOX_CHAINMATH_KERNEL
}

namespace brivox::chainmath
{
    __attribute__ ((target ("avx2"))) inline void tanhAvx2 (float* values, int n) noexcept
    {
        int i = 0;

        for (; i + 4 <= n; i += 4)
        {
            Floats4 lanes;
            std::memcpy (&lanes, values + i, sizeof (lanes));
            lanes = avx2::tanhFromExp (lanes);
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
            lanes = avx2::powFromLog (lanes, exponent);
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
            const Doubles4 sines = avx2::sinAfterHalfTurns<forFloat> (lanes, 0.0);

            for (int j = 0; j < 4; ++j)
                out[i + j] = (Out) sines[j];
        }

        for (; i < n; ++i)
            out[i] = (Out) sinAfterHalfTurns<forFloat> (x[i], 0.0);
    }
}
#endif

namespace brivox::chainmath
{
    /** sin and cos of x for |x| up to pi / 4 (and a little more), in float: the Taylor series to x^9 and
        x^10, whose next terms are below 3e-9 of the result there. One value at a time only: AUTO PAN's
        loop vectorises them as it is. */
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
    inline double ChainMath::sin (double x) noexcept
    {
        return chainmath::sinAfterHalfTurns<false> (x, 0.0);
    }

    inline float ChainMath::sinForFloat (double x) noexcept
    {
        return (float) chainmath::sinAfterHalfTurns<true> (x, 0.0);
    }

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
        return chainmath::tanhFromExp (x);
    }

    inline float ChainMath::pow (float base, float exponent) noexcept
    {
        return chainmath::powFromLog (base, exponent);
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

// GRIT's classicTanh: the classic single-precision tanh, bit for bit, in a file of its own.
#include "chain/ClassicTanh.h"
