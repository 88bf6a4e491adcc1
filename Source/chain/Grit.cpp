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

    if (crushFactor <= 1)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = scale * std::tanh (drive * left[i]);
            right[i] = scale * std::tanh (drive * right[i]);
        }

        return;
    }

    // A held sample gives the same curve value every time, so the curve runs once per capture. A hold
    // carried over from the last chunk is shaped again here, as the drive may have changed since.
    float shapedLeft = 0.0f, shapedRight = 0.0f;

    if (holdCounter > 0)
    {
        shapedLeft = scale * std::tanh (drive * heldLeft);
        shapedRight = scale * std::tanh (drive * heldRight);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        if (holdCounter <= 0)
        {
            heldLeft = left[i];
            heldRight = right[i];
            holdCounter = crushFactor;
            shapedLeft = scale * std::tanh (drive * heldLeft);
            shapedRight = scale * std::tanh (drive * heldRight);
        }

        --holdCounter;
        left[i] = shapedLeft;
        right[i] = shapedRight;
    }
}
