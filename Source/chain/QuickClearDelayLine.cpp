#include "chain/QuickClearDelayLine.h"

namespace brivox
{
    void QuickClearDelayLine::setMaximumDelayInSamples (int maxDelayInSamples)
    {
        jassert (maxDelayInSamples >= 0);
        totalSize = juce::jmax (4, maxDelayInSamples + 2);

        for (auto& samples : buffer)
            samples.assign ((size_t) totalSize, 0.0f);   // keeps its storage when the length is unchanged

        // A new line in the framework starts with its delay at 0.
        delay = 0.0f;
        delayFrac = 0.0f;
        delayInt = 0;
        reset();

        // Real zeros everywhere: every slot is as good as pushed.
        pushedCount.fill (totalSize);
    }
}
