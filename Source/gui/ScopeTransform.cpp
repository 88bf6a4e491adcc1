#include "gui/ScopeTransform.h"

#include <cmath>
#include <complex>
#include <functional>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #define BRIVOX_TRANSFORM_SSE2 1
 #include <emmintrin.h>
#endif

namespace brivox
{
    ScopeTransform::ScopeTransform (int transformOrder)
        : size (1 << transformOrder),
          framework (transformOrder),
          re ((size_t) size),
          im ((size_t) size)
    {
        jassert (transformOrder >= 3);

        // The forward twiddles as the framework's fallback engine computes them, value for value: a quarter
        // from the library's cosine and sine in double, the rest by symmetry (its conjugates included, so the
        // middle one's imaginary part is -0).
        std::vector<std::complex<float>> twiddles ((size_t) size);
        const auto factor = -2.0 * juce::MathConstants<double>::pi / (double) size;

        for (int i = 0; i < size / 4; ++i)
        {
            const auto phase = i * factor;
            twiddles[(size_t) i] = { (float) std::cos (phase), (float) std::sin (phase) };
        }

        for (int i = size / 4; i < size / 2; ++i)
        {
            const auto other = twiddles[(size_t) (i - size / 4)];
            twiddles[(size_t) i] = { other.imag(), -other.real() };
        }

        twiddles[(size_t) size / 2] = { -1.0f, 0.0f };

        for (int i = size / 2; i < size; ++i)
            twiddles[(size_t) i] = std::conj (twiddles[(size_t) (size / 2 - (i - size / 2))]);

        // Its factors: fours while they divide, then a two (a power of two has no others).
        struct Factor { int radix, length; };
        std::vector<Factor> factors;

        for (int n = size; n > 1;)
        {
            const int radix = n % 4 == 0 ? 4 : 2;
            n /= radix;
            factors.push_back ({ radix, n });
        }

        // Its recursion copies the signal into the order the butterflies want at the innermost level, each
        // level taking every radix-th value of the one above; the butterflies of a level then run over blocks
        // of radix x length values once the levels inside them are done.
        order.resize ((size_t) size);

        const std::function<void (int, int, int, size_t)> place = [&] (int from, int to, int stride, size_t level)
        {
            const auto [radix, length] = factors[level];

            for (int part = 0; part < radix; ++part)
            {
                if (length == 1)
                    order[(size_t) (to + part)] = from + part * stride;
                else
                    place (from + part * stride, to + part * length, stride * radix, level + 1);
            }
        };

        place (0, 0, 1, 0);

        int stride = 1;

        for (const auto [radix, length] : factors)
        {
            stages.insert (stages.begin(), Stage { radix, length, stride, 0 });
            stride *= radix;
        }

        for (auto& stage : stages)
        {
            stage.twiddles = stageTwiddleRe.size();

            for (int tap = 1; tap < stage.radix; ++tap)
            {
                for (int i = 0; i < stage.length; ++i)
                {
                    const auto twiddle = twiddles[(size_t) (tap * i * stage.stride)];
                    stageTwiddleRe.push_back (twiddle.real());
                    stageTwiddleIm.push_back (twiddle.imag());
                }
            }
        }
    }

    void ScopeTransform::performFrequencyOnlyForwardTransform (float* data, int lastBinNeeded) const noexcept
    {
        bool finite = true;

        for (int i = 0; i < size; ++i)
            finite = finite && std::isfinite (data[i]);

        if (! (finite && replacesTheFrameworkEngine()))
        {
            framework.performFrequencyOnlyForwardTransform (data, true);
            return;
        }

        for (int i = 0; i < size; ++i)
        {
            re[(size_t) i] = data[order[(size_t) i]];
            im[(size_t) i] = 0.0f;
        }

        for (const auto& stage : stages)
            runStage (stage);

        // The magnitudes as std::abs of the framework's complex type takes them, then zeros to the end.
        const int limit = juce::jlimit (0, size / 2, lastBinNeeded) + 1;

        for (int i = 0; i < limit; ++i)
            data[i] = std::abs (std::complex<float> (re[(size_t) i], im[(size_t) i]));

        std::fill (data + limit, data + 2 * size, 0.0f);
    }

    namespace
    {
        /** The complex product as the compiler forms it for std::complex<float> with finite values. */
        inline void multiply (float ar, float ai, float br, float bi, float& outRe, float& outIm) noexcept
        {
            outRe = ar * br - ai * bi;
            outIm = ar * bi + ai * br;
        }
    }

    void ScopeTransform::runStage (const Stage& stage) const noexcept
    {
        const int length = stage.length;
        const auto* tr = stageTwiddleRe.data() + stage.twiddles;
        const auto* ti = stageTwiddleIm.data() + stage.twiddles;
        auto* r = re.data();
        auto* m = im.data();

        if (stage.radix == 2)
        {
            // s = upper x twiddle; upper = lower - s; lower += s.
            for (int block = 0; block < size; block += 2 * length)
            {
                for (int i = 0; i < length; ++i)
                {
                    const int lower = block + i;
                    const int upper = lower + length;
                    float sr, si;
                    multiply (r[upper], m[upper], tr[i], ti[i], sr, si);
                    r[upper] = r[lower] - sr;
                    m[upper] = m[lower] - si;
                    r[lower] = r[lower] + sr;
                    m[lower] = m[lower] + si;
                }
            }

            return;
        }

        // The framework's radix-4 butterfly, forward: s0..s2 are the three upper quarters times their twiddles,
        // s3 = s0 + s2, s4 = s0 - s2, s5 = d0 - s1; then d0 + s1 is formed first, and the outputs are
        // (d0 + s1) + s3, s5 - i s4, (d0 + s1) - s3 and s5 + i s4.
        const auto* tr2 = tr + length;
        const auto* ti2 = ti + length;
        const auto* tr3 = tr2 + length;
        const auto* ti3 = ti2 + length;

        for (int block = 0; block < size; block += 4 * length)
        {
            auto* r0 = r + block;
            auto* m0 = m + block;
            auto* r1 = r0 + length;
            auto* m1 = m0 + length;
            auto* r2 = r1 + length;
            auto* m2 = m1 + length;
            auto* r3 = r2 + length;
            auto* m3 = m2 + length;
            int i = 0;

           #if BRIVOX_TRANSFORM_SSE2
            for (; i + 4 <= length; i += 4)
            {
                const auto mul = [] (__m128 ar, __m128 ai, __m128 br, __m128 bi, __m128& outRe, __m128& outIm)
                {
                    outRe = _mm_sub_ps (_mm_mul_ps (ar, br), _mm_mul_ps (ai, bi));
                    outIm = _mm_add_ps (_mm_mul_ps (ar, bi), _mm_mul_ps (ai, br));
                };

                __m128 s0r, s0i, s1r, s1i, s2r, s2i;
                mul (_mm_loadu_ps (r1 + i), _mm_loadu_ps (m1 + i), _mm_loadu_ps (tr + i), _mm_loadu_ps (ti + i), s0r, s0i);
                mul (_mm_loadu_ps (r2 + i), _mm_loadu_ps (m2 + i), _mm_loadu_ps (tr2 + i), _mm_loadu_ps (ti2 + i), s1r, s1i);
                mul (_mm_loadu_ps (r3 + i), _mm_loadu_ps (m3 + i), _mm_loadu_ps (tr3 + i), _mm_loadu_ps (ti3 + i), s2r, s2i);

                const auto s3r = _mm_add_ps (s0r, s2r), s3i = _mm_add_ps (s0i, s2i);
                const auto s4r = _mm_sub_ps (s0r, s2r), s4i = _mm_sub_ps (s0i, s2i);
                const auto d0r = _mm_loadu_ps (r0 + i), d0i = _mm_loadu_ps (m0 + i);
                const auto s5r = _mm_sub_ps (d0r, s1r), s5i = _mm_sub_ps (d0i, s1i);
                const auto er = _mm_add_ps (d0r, s1r), ei = _mm_add_ps (d0i, s1i);

                _mm_storeu_ps (r2 + i, _mm_sub_ps (er, s3r));
                _mm_storeu_ps (m2 + i, _mm_sub_ps (ei, s3i));
                _mm_storeu_ps (r0 + i, _mm_add_ps (er, s3r));
                _mm_storeu_ps (m0 + i, _mm_add_ps (ei, s3i));
                _mm_storeu_ps (r1 + i, _mm_add_ps (s5r, s4i));
                _mm_storeu_ps (m1 + i, _mm_sub_ps (s5i, s4r));
                _mm_storeu_ps (r3 + i, _mm_sub_ps (s5r, s4i));
                _mm_storeu_ps (m3 + i, _mm_add_ps (s5i, s4r));
            }
           #endif

            for (; i < length; ++i)
            {
                float s0r, s0i, s1r, s1i, s2r, s2i;
                multiply (r1[i], m1[i], tr[i], ti[i], s0r, s0i);
                multiply (r2[i], m2[i], tr2[i], ti2[i], s1r, s1i);
                multiply (r3[i], m3[i], tr3[i], ti3[i], s2r, s2i);

                const auto s3r = s0r + s2r, s3i = s0i + s2i;
                const auto s4r = s0r - s2r, s4i = s0i - s2i;
                const auto s5r = r0[i] - s1r, s5i = m0[i] - s1i;
                const auto er = r0[i] + s1r, ei = m0[i] + s1i;

                r2[i] = er - s3r;
                m2[i] = ei - s3i;
                r0[i] = er + s3r;
                m0[i] = ei + s3i;
                r1[i] = s5r + s4i;
                m1[i] = s5i - s4r;
                r3[i] = s5r - s4i;
                m3[i] = s5i + s4r;
            }
        }
    }
}
