#include "engine/Roll.h"

#include <gtest/gtest.h>

#include <cstring>

TEST (RollTest, RollOneFirstDraws)
{
    // The roll 1 vectors: the first six draws after the 16 discarded ones.
    const auto roll = makeRoll (1, 0.5f, true);
    EXPECT_TRUE (roll.isOn (EffectId::filter));
    EXPECT_TRUE (roll.isOn (EffectId::grit));
    EXPECT_TRUE (roll.isOn (EffectId::space));
}
