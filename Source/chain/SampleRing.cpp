#include "chain/SampleRing.h"

#include <cmath>

namespace brivox
{
    void SampleRing::setLength (int newLength)
    {
        length = newLength > 0 ? newLength : 0;

        for (auto& samples : channels)
            samples.assign ((size_t) length, 0.0f);   // keeps its storage when the length is unchanged

        // Real zeros everywhere: every slot is as good as written.
        writePos = 0;
        writtenCount = length;
    }

    float SampleRing::readInterpolated (int channel, float position) const noexcept
    {
        if (position < 0.0f)
            position += (float) length;

        int slot = (int) position % length;

        if (slot < 0)   // only for a position more than one length back, which no caller asks for
            slot += length;

        const float weight = position - std::floor (position);
        const int next = slot + 1 < length ? slot + 1 : 0;
        const float first = read (channel, slot);
        const float second = read (channel, next);
        return first + (second - first) * weight;
    }
}
