// ChainMath's kernels, each written once over its lanes: a float or a double, or four of them in the
// compiler's vector notation. No include guard: ChainMath.h includes this file twice, inside
// brivox::chainmath for one value at a time and inside brivox::chainmath::avx2 for four lanes, with
// BRIVOX_CHAINMATH_KERNEL set to the attributes of each. A function's instruction set cannot depend on
// its template argument, and clang refuses (GCC warns) where an AVX2 function passes four doubles to one
// built without AVX, so the one text is compiled twice. Include chain/ChainMath.h, not this file.
//
// Every operation and its order are those of the scalar form; vector operations are lane-wise IEEE
// operations and a double constant acts on every lane, so the four-lane forms give the same bits.

#ifndef BRIVOX_CHAINMATH_KERNEL
 #error "Include chain/ChainMath.h rather than chain/ChainMathKernels.h"
#endif

/** sin r for |r| up to a little over pi / 2: the Taylor series to r^21, whose next term is below
    2e-18 there; the coefficients are (-1)^n / (2n + 1)! rounded to double. The series in r^2 is
    summed in pairs (Estrin's scheme), which keeps the chain of dependent operations short. */
template <typename Doubles>
BRIVOX_CHAINMATH_KERNEL Doubles sinNearZero (Doubles r) noexcept
{
    const Doubles z = r * r;
    const Doubles z2 = z * z;
    const Doubles z4 = z2 * z2;
    const Doubles z8 = z4 * z4;
    const Doubles a0 = -0x1.5555555555555p-3 + 0x1.1111111111111p-7 * z;
    const Doubles a1 = -0x1.a01a01a01a01ap-13 + 0x1.71de3a556c734p-19 * z;
    const Doubles a2 = -0x1.ae64567f544e4p-26 + 0x1.6124613a86d09p-33 * z;
    const Doubles a3 = -0x1.ae7f3e733b81fp-41 + 0x1.952c77030ad4ap-49 * z;
    const Doubles a4 = -0x1.2f49b46814157p-57 + 0x1.71b8ef6dcf572p-66 * z;
    const Doubles p = (a0 + a1 * z2) + (a2 + a3 * z2) * z4 + a4 * z8;
    return r + r * (z * p);
}

/** sin r for |r| up to a little over pi / 2, for a result rounded to float: the Taylor series to r^15,
    whose next term is below 7e-12 there. */
template <typename Doubles>
BRIVOX_CHAINMATH_KERNEL Doubles sinNearZeroForFloat (Doubles r) noexcept
{
    const Doubles z = r * r;
    const Doubles z2 = z * z;
    const Doubles a0 = -0x1.5555555555555p-3 + 0x1.1111111111111p-7 * z;
    const Doubles a1 = -0x1.a01a01a01a01ap-13 + 0x1.71de3a556c734p-19 * z;
    const Doubles a2 = -0x1.ae64567f544e4p-26 + 0x1.6124613a86d09p-33 * z;
    const Doubles p = (a0 + a1 * z2) + a2 * (z2 * z2);
    return r + r * (z * p);
}

/** (-1)^k sin (x - (k - offset) pi), with k the whole number nearest x / pi + offset: sin x for
    offset 0, and cos x for offset 1/2, since cos x = (-1)^k sin (x - (k - 1/2) pi). The reduced
    argument stays within pi / 2 (and a rounding); for |x| up to 1000, k - offset has at most
    11 bits, so its products with the first two parts of pi are exact. */
template <bool forFloat, typename Doubles>
BRIVOX_CHAINMATH_KERNEL Doubles sinAfterHalfTurns (Doubles x, double offset) noexcept
{
    const Doubles shifted = (x * inversePi + offset) + roundingShift;
    const Doubles turns = (shifted - roundingShift) - offset;   // k - offset, exact
    const Doubles r = ((x - turns * piFirst) - turns * piSecond) - turns * piThird;
    const auto signFlip = bitsOf (shifted) << 63;              // the parity of k, as a sign bit
    const Doubles sine = forFloat ? sinNearZeroForFloat (r) : sinNearZero (r);
    return doubleFromBits (bitsOf (sine) ^ signFlip);
}

/** e^r - 1 for |r| up to ln 2 / 2, for results rounded to float: the Taylor series to r^11, whose next
    term is below 1e-14 of the result there; the coefficients are 1 / n! rounded to double. */
template <typename Doubles>
BRIVOX_CHAINMATH_KERNEL Doubles expMinusOneNearZero (Doubles r) noexcept
{
    const Doubles r2 = r * r;
    const Doubles r4 = r2 * r2;
    const Doubles a0 = 0x1.0p-1 + 0x1.5555555555555p-3 * r;
    const Doubles a1 = 0x1.5555555555555p-5 + 0x1.1111111111111p-7 * r;
    const Doubles a2 = 0x1.6c16c16c16c17p-10 + 0x1.a01a01a01a01ap-13 * r;
    const Doubles a3 = 0x1.a01a01a01a01ap-16 + 0x1.71de3a556c734p-19 * r;
    const Doubles a4 = 0x1.27e4fb7789f5cp-22 + 0x1.ae64567f544e4p-26 * r;
    const Doubles p = (a0 + a1 * r2) + (a2 + a3 * r2) * r4 + a4 * (r4 * r4);
    return r + r * (r * p);
}

/** The two parts of e^y for y from -700 to 700: e^y = scale x (1 + fraction). */
template <typename Doubles>
struct ExpParts
{
    Doubles scale, fraction;
};

template <typename Doubles>
BRIVOX_CHAINMATH_KERNEL ExpParts<Doubles> expParts (Doubles y) noexcept
{
    const Doubles shifted = y * inverseLn2 + roundingShift;
    const Doubles k = shifted - roundingShift;
    const Doubles r = (y - k * ln2First) - k * ln2Second;
    // 2^k, built from the whole number k in the low bits of the shifted sum.
    const Doubles scale = doubleFromBits ((bitsOf (shifted) + 1023) << 52);
    return { scale, expMinusOneNearZero (r) };
}

/** ln m for m from sqrt (1/2) to sqrt (2), for results rounded to float: 2 atanh u with
    u = (m - 1) / (m + 1), |u| below 0.172, from the series 2 (u + u^3 / 3 + u^5 / 5 + ...) to u^15,
    whose next term is below 4e-14 of the result there. m - 1 and m + 1 are exact for m a float. */
template <typename Doubles>
BRIVOX_CHAINMATH_KERNEL Doubles lnNearOne (Doubles m) noexcept
{
    const Doubles u = (m - 1.0) / (m + 1.0);
    const Doubles z = u * u;
    const Doubles z2 = z * z;
    const Doubles a0 = 1.0 / 3.0 + z * (1.0 / 5.0);
    const Doubles a1 = 1.0 / 7.0 + z * (1.0 / 9.0);
    const Doubles a2 = 1.0 / 11.0 + z * (1.0 / 13.0);
    const Doubles p = (a0 + a1 * z2) + (a2 + z2 * (1.0 / 15.0)) * (z2 * z2);
    return 2.0 * u + 2.0 * u * (z * p);
}

/** ChainMath::tanh: tanh |x| = (e^2|x| - 1) / (e^2|x| + 1), from e^2|x| - 1 without cancellation, in
    double; beyond 10 the float result is 1, so |x| is held there (on its bits, which order like the
    values). */
template <typename Floats>
BRIVOX_CHAINMATH_KERNEL Floats tanhFromExp (Floats x) noexcept
{
    using Ints = typename IntegerLanes<Floats>::Signed;
    using Bits = typename IntegerLanes<Floats>::Unsigned;
    constexpr int32_t tenBits = 0x41200000;
    const Bits xBits = bitsOf (x);
    const Bits sign = xBits & 0x80000000u;
    const auto magnitudeBits = (Ints) (xBits ^ sign);
    const Floats magnitude = floatFromBits ((Bits) (magnitudeBits < tenBits ? magnitudeBits : tenBits));

    const auto parts = expParts (2.0 * toDoubles (magnitude));
    const auto expMinusOne = parts.scale * parts.fraction + (parts.scale - 1.0);
    const Floats result = toFloats (expMinusOne / (expMinusOne + 2.0));
    return floatFromBits (bitsOf (result) | sign);
}

/** ChainMath::pow: base = m 2^e with m from sqrt (1/2) to sqrt (2), taken apart on its bits; then
    e^(exponent ln base). A zero or subnormal base gives 0 (subnormals are flushed on the audio thread
    anyway). */
template <typename Floats>
BRIVOX_CHAINMATH_KERNEL Floats powFromLog (Floats base, float exponent) noexcept
{
    using Ints = typename IntegerLanes<Floats>::Signed;
    using Bits = typename IntegerLanes<Floats>::Unsigned;
    const Bits baseBits = bitsOf (base);
    const Bits mantissaBits = baseBits & 0x007fffffu;
    const Bits above = mantissaBits >= 0x003504f3u ? Bits {} + 1u : Bits {};   // the mantissa of sqrt (2) as a float
    const Floats m = floatFromBits ((mantissaBits | 0x3f800000u) - (above << 23));
    const auto e = toDoubles ((Ints) (baseBits >> 23) - 127 + (Ints) above);

    const auto lnBase = (e * ln2First + lnNearOne (toDoubles (m))) + e * ln2Second;
    const auto parts = expParts ((double) exponent * lnBase);
    const Floats result = toFloats (parts.scale + parts.scale * parts.fraction);
    const Bits keep = baseBits < 0x00800000u ? Bits {} : ~Bits {};
    return floatFromBits (bitsOf (result) & keep);
}
