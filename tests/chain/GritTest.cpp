#include "EffectTestSupport.h"

#include <gtest/gtest.h>

using namespace effecttest;

namespace
{
    /** The drive curve in double: s tanh (k x) with k = 9 drive + 1 and s = 0.5 / tanh (0.5 k). */
    double curve (double x, double drive)
    {
        const double k = 9.0 * drive + 1.0;
        return 0.5 / std::tanh (0.5 * k) * std::tanh (k * x);
    }

    Roll gritRoll (float drive, int crushFactor)
    {
        auto roll = soloRoll (EffectId::grit);
        roll.driveAmount = drive;
        roll.crushFactor = crushFactor;
        return roll;
    }
}

TEST (GritTest, CurvePassesThroughHalfAtEveryDrive)
{
    for (float drive : { 0.0f, 0.15f, 0.5f, 1.0f })
    {
        Grit grit;
        grit.prepare (44100.0);
        float left[] = { 0.5f, -0.5f };
        float right[] = { -0.5f, 0.5f };
        grit.process ({ left, right, 2, gritRoll (drive, 1), 120.0 });
        EXPECT_NEAR (left[0], 0.5f, 1e-6f) << "drive " << drive;
        EXPECT_NEAR (left[1], -0.5f, 1e-6f) << "drive " << drive;
        EXPECT_NEAR (right[0], -0.5f, 1e-6f) << "drive " << drive;
    }
}

TEST (GritTest, DriveShapesLargeInputs)
{
    Grit grit;
    grit.prepare (44100.0);

    // At drive 0: 0.5 / tanh (0.5) x tanh (1), about 0.824.
    float left[] = { 1.0f };
    float right[] = { 1.0f };
    grit.process ({ left, right, 1, gritRoll (0.0f, 1), 120.0 });
    EXPECT_NEAR (left[0], curve (1.0, 0.0), 1e-6);
    EXPECT_NEAR (left[0], 0.824f, 0.001f);

    // At drive 1 (k = 10) everything above about 0.3 is close to 0.5.
    for (float x : { 0.3f, 0.6f, 1.0f })
    {
        float l[] = { x };
        float r[] = { x };
        grit.process ({ l, r, 1, gritRoll (1.0f, 1), 120.0 });
        EXPECT_NEAR (l[0], curve (x, 1.0), 1e-6);
        EXPECT_GT (l[0], 0.45f);
        EXPECT_LE (l[0], 0.5f / std::tanh (5.0f) + 1e-6f);
    }
}

TEST (GritTest, CrushHoldsAcrossTheChunkBorder)
{
    // crushFactor 4 over two chunks of 3: samples 0 to 3 hold sample 0, samples 4 and 5 hold sample 4.
    Grit grit;
    grit.prepare (44100.0);
    const auto roll = gritRoll (0.3f, 4);
    const float input[] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f };
    float left[6], right[6];

    for (int i = 0; i < 6; ++i)
    {
        left[i] = input[i];
        right[i] = -input[i];
    }

    grit.process ({ left, right, 3, roll, 120.0 });
    grit.process ({ left + 3, right + 3, 3, roll, 120.0 });

    const int heldFrom[] = { 0, 0, 0, 0, 4, 4 };

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_NEAR (left[i], curve (input[heldFrom[i]], 0.3), 1e-6) << "sample " << i;
        EXPECT_NEAR (right[i], curve (-input[heldFrom[i]], 0.3), 1e-6) << "sample " << i;
    }
}

TEST (GritTest, CrushFactorOneOrLessOnlyDrives)
{
    for (int crushFactor : { 1, 0, -3 })
    {
        Grit grit;
        grit.prepare (44100.0);
        float left[] = { 0.1f, 0.2f, 0.3f };
        float right[] = { 0.3f, 0.2f, 0.1f };
        grit.process ({ left, right, 3, gritRoll (0.4f, crushFactor), 120.0 });
        EXPECT_NEAR (left[1], curve (0.2, 0.4), 1e-6) << "crush " << crushFactor;
        EXPECT_NEAR (left[2], curve (0.3, 0.4), 1e-6) << "crush " << crushFactor;
        EXPECT_NEAR (right[2], curve (0.1, 0.4), 1e-6) << "crush " << crushFactor;
    }
}

TEST (GritTest, ResetCapturesTheNextSampleAtOnce)
{
    Grit grit;
    grit.prepare (44100.0);
    const auto roll = gritRoll (0.0f, 5);
    float left[] = { 0.9f, 0.8f };
    float right[] = { 0.9f, 0.8f };
    grit.process ({ left, right, 2, roll, 120.0 });   // mid-hold: three samples of 0.9 still to come

    grit.reset();
    float l[] = { 0.2f };
    float r[] = { 0.3f };
    grit.process ({ l, r, 1, roll, 120.0 });
    EXPECT_NEAR (l[0], curve (0.2, 0.0), 1e-6);
    EXPECT_NEAR (r[0], curve (0.3, 0.0), 1e-6);
}

TEST (GritTest, AHoldCarriedIntoAChunkWithANewDriveIsShapedWithTheNewDrive)
{
    // WILD can change the drive between two chunks while a sample is held: the held sample keeps being
    // repeated, but through the curve of the chunk it is played in.
    Grit grit;
    grit.prepare (44100.0);
    float left[] = { 0.4f, 0.9f };
    float right[] = { -0.2f, 0.7f };
    grit.process ({ left, right, 2, gritRoll (0.2f, 4), 120.0 });
    EXPECT_NEAR (left[1], curve (0.4, 0.2), 1e-6);

    float nextLeft[] = { 0.1f, 0.3f, -0.6f };
    float nextRight[] = { 0.5f, 0.2f, 0.9f };
    grit.process ({ nextLeft, nextRight, 3, gritRoll (0.8f, 4), 120.0 });
    EXPECT_NEAR (nextLeft[0], curve (0.4, 0.8), 1e-6);
    EXPECT_NEAR (nextLeft[1], curve (0.4, 0.8), 1e-6);
    EXPECT_NEAR (nextRight[1], curve (-0.2, 0.8), 1e-6);
    EXPECT_NEAR (nextLeft[2], curve (-0.6, 0.8), 1e-6);   // the next capture
    EXPECT_NEAR (nextRight[2], curve (0.9, 0.8), 1e-6);
}

TEST (GritTest, RendersTheBitsOfTheCLibraryTanhWithAndWithoutCrush)
{
    // The curve's vectorised tanh against the C library's in the same effect, over chunks of every length
    // from 1 to 32 (partial groups of lanes, holds carried across chunk borders) and loud noise, which
    // reaches every part of the curve. Where the C library is glibc the bits must be the same; elsewhere its
    // tanhf is another one, and both must at least agree to a few units of a float.
   #if defined (__GLIBC__)
    constexpr float allowed = 0.0f;
   #else
    constexpr float allowed = 4.0e-7f;
   #endif
    const auto input = noise (5000, 3.0f, 77u);

    for (int crushFactor : { 1, 2, 3, 7 })
        for (float drive : { 0.0f, 0.37f, 1.0f })
        {
            SCOPED_TRACE ("crush " + std::to_string (crushFactor) + ", drive " + std::to_string (drive));
            const auto roll = gritRoll (drive, crushFactor);
            Grit ours, library;
            ours.prepare (48000.0);
            library.prepare (48000.0);
            auto a = input;
            auto b = input;

            for (size_t start = 0, n = 1; start < input.size(); start += n, n = n % 32 + 1)
            {
                const int length = (int) std::min (n, input.size() - start);
                ours.process ({ a.left.data() + start, a.right.data() + start, length, roll, 120.0 });
                library.process<LibraryMath> ({ b.left.data() + start, b.right.data() + start, length, roll, 120.0 });
            }

            float largest = 0.0f;

            for (size_t i = 0; i < input.size(); ++i)
                largest = std::max ({ largest, std::abs (a.left[i] - b.left[i]), std::abs (a.right[i] - b.right[i]) });

            EXPECT_LE (largest, allowed);
        }
}
