// Every effect of the chain has the same members, checked here at compile time, so that the chain can walk
// one list of them: an effect that lacks one, or takes other arguments, fails to build this file.
#include "chain/EffectChain.h"

#include <gtest/gtest.h>

#include <tuple>
#include <type_traits>
#include <utility>

using namespace brivox;

namespace
{
    template <typename Effect, typename = void>
    struct HasTheEffectMembers : std::false_type
    {
    };

    template <typename Effect>
    struct HasTheEffectMembers<Effect, std::void_t<decltype (std::declval<Effect&>().prepare (44100.0)),
                                                   decltype (std::declval<Effect&>().reset()),
                                                   decltype (std::declval<Effect&>().applyRoll (std::declval<const Roll&>())),
                                                   decltype (std::declval<Effect&>().template process<ChainMath> (std::declval<const EffectChunk&>())),
                                                   decltype (std::declval<Effect&>().template process<LibraryMath> (std::declval<const EffectChunk&>())),
                                                   decltype (std::declval<Effect&>().advance (std::declval<const EffectChunk&>(), true))>>
        : std::true_type
    {
    };

    /** The shape of one effect: its ID, prepare (which may allocate), and the real-time members, noexcept. */
    template <typename Effect>
    constexpr bool hasEffectShape()
    {
        if constexpr (! HasTheEffectMembers<Effect>::value)
        {
            return false;
        }
        else
        {
            Effect* effect = nullptr;
            const EffectChunk* chunk = nullptr;
            const Roll* roll = nullptr;
            return std::is_same_v<decltype (Effect::id), const EffectId>
                   && std::is_default_constructible_v<Effect> && std::is_move_assignable_v<Effect>
                   && noexcept (effect->reset()) && noexcept (effect->applyRoll (*roll))
                   && noexcept (effect->template process<ChainMath> (*chunk))
                   && noexcept (effect->advance (*chunk, true));
        }
    }

    template <typename... Effect>
    constexpr bool allHaveEffectShape (const std::tuple<Effect...>*)
    {
        return (hasEffectShape<Effect>() && ...);
    }

    static_assert (allHaveEffectShape (static_cast<const EffectChain::Effects*> (nullptr)),
                   "every effect has id, prepare, reset, applyRoll, process<Math> and advance");
    static_assert (std::tuple_size_v<EffectChain::Effects> == (size_t) numEffects);
}

TEST (EffectShape, TheChainRunsEachEffectOnceInTheFixedOrder)
{
    // The order that decides the sound: GRIT first, SPACE last. The editor, --describe and --find show the
    // same list, read off the effects the chain runs.
    const std::array<EffectId, numEffects> expected {
        EffectId::grit,  EffectId::filter, EffectId::chorus,  EffectId::phaser,  EffectId::flange, EffectId::ringMod,
        EffectId::tape,  EffectId::pulse,  EffectId::autoPan, EffectId::stutter, EffectId::echo,   EffectId::space
    };

    EXPECT_EQ (EffectChain::processingOrder, expected);
}
