#pragma once

#include "gui/DicePair.h"

namespace guitest
{
    /** A clock for the dice that runs as the system's until it is held; from then on it reads the moment it is
        held at, so that a test can paint any moment of a throw exactly. It must outlive the dice that read it. */
    class HeldClock
    {
    public:
        /** From now on the clock reads this time (Time::getMillisecondCounterHiRes units). */
        void holdAt (double milliseconds) noexcept { heldMs = milliseconds; }

        /** What the dice read. */
        brivox::DicePair::Clock reader()
        {
            return [this] { return heldMs >= 0.0 ? heldMs : juce::Time::getMillisecondCounterHiRes(); };
        }

    private:
        double heldMs = -1.0;   // below 0 the clock runs
    };
}
