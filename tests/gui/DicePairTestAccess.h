#pragma once

#include "gui/DicePair.h"

using namespace brivox;

/** Holds a dice view's clock, so that a test can paint any moment of a throw exactly. */
struct brivox::DicePair::TestAccess
{
    /** From now on the view reads this time (Time::getMillisecondCounterHiRes units); below 0 the clock runs again. */
    static void holdClockAt (DicePair& dice, double milliseconds) noexcept { dice.heldClockMs = milliseconds; }
};
