#include "chain/Grit.h"

#include <cmath>

void Grit::prepare (double /*sampleRate*/)
{
    reset();
}

void Grit::reset() noexcept
{
    heldLeft = 0.0f;
    heldRight = 0.0f;
    holdCounter = 0;
}

void Grit::process (float* left, float* right, int numSamples, const Roll& roll) noexcept
{
    // Single precision throughout; s makes the curve pass through 0.5 at 0.5 for every drive.
    const float drive = 9.0f * roll.driveAmount + 1.0f;
    const float scale = 0.5f / std::tanh (0.5f * drive);
    const int crushFactor = roll.crushFactor;

    for (int i = 0; i < numSamples; ++i)
    {
        if (crushFactor > 1)
        {
            if (holdCounter <= 0)
            {
                heldLeft = left[i];
                heldRight = right[i];
                holdCounter = crushFactor;
            }

            --holdCounter;
            left[i] = heldLeft;
            right[i] = heldRight;
        }

        left[i] = scale * std::tanh (drive * left[i]);
        right[i] = scale * std::tanh (drive * right[i]);
    }
}
