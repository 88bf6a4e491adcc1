#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

/** The transcendental functions that our own effects call per sample, in two interchangeable sets with
    the same static functions: ChainMath, the program's own, and LibraryMath, the C library's.

    RING MOD, TAPE, PULSE and AUTO PAN are templates over the set. The plug-in always runs ChainMath; the
    tests also run them with LibraryMath, to show that whole rolls render within 1e-6 of what the exact
    calls give. GRIT keeps the C library's tanh: it comes first, ahead of the resonant filter and the
    phaser's feedback, which lift a difference of one unit in the last place of its result to more than
    1e-6 at the output (the C library's tanhf is itself that far from the exact value for about one
    argument in seven, so no other tanh, however exact, stays within that bound).

    ChainMath works in plain double arithmetic, in a fixed order of operations and without a library
    call, so it gives the same bits on every platform and compiler (the build keeps contraction into
    fused multiply-adds off); the C library's results differ from one system to the next. Every function
    is free of branches, and picks between values only with integer comparisons (a floating-point
    comparison would stop the compiler from vectorising under the default trapping-math rules), so a
    loop over a chunk that calls one vectorises. Largest errors against the exact function, over the
    arguments the effects pass (tests/chain/ChainMathTest.cpp measures them):
    - sin of a double, |x| up to 1000: 4 units in the last place of a double (3.1 seen);
    - tanh, and sin and cos of a float: half a unit in the last place of a float, plus a rounding of the
      double result (so 1 unit, and almost always the correctly rounded float);
    - pow of a float base from 0 to 1 and an exponent from 0 to 4: the same. */
struct ChainMath
{
    static double sin (double x) noexcept;
    static float sin (float x) noexcept;
    static float cos (float x) noexcept;
    static float tanh (float x) noexcept;
    static float pow (float base, float exponent) noexcept;
};

/** The C library's calls, for the tests' exact renders. */
struct LibraryMath
{
    static double sin (double x) noexcept { return std::sin (x); }
    static float sin (float x) noexcept { return std::sin (x); }
    static float cos (float x) noexcept { return std::cos (x); }
    static float tanh (float x) noexcept { return std::tanh (x); }
    static float pow (float base, float exponent) noexcept { return std::pow (base, exponent); }
};

//==============================================================================
namespace chainmath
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
        const uint64_t signFlip = bitsOf (shifted) << 63;          // the parity of k, as a sign bit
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

inline double ChainMath::sin (double x) noexcept
{
    return chainmath::sinAfterHalfTurns<false> (x, 0.0);
}

inline float ChainMath::sin (float x) noexcept
{
    return (float) chainmath::sinAfterHalfTurns<true> ((double) x, 0.0);
}

inline float ChainMath::cos (float x) noexcept
{
    return (float) chainmath::sinAfterHalfTurns<true> ((double) x, 0.5);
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
