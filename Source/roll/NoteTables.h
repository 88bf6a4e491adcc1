#pragma once

#include <array>

namespace brivox
{
    /** One row of a note-value table: the name the chain view shows and the length in beats. */
    struct NoteValue
    {
        const char* name;
        double beats;
    };

    /** ECHO delay times, indexed by Roll::echoTimeIndex. "1/4 triplet" stands after "1/4" on purpose. */
    inline constexpr std::array<NoteValue, 6> echoTimeTable { { { "1/16", 0.25 },
                                                                { "1/8", 0.5 },
                                                                { "1/8 dotted", 0.75 },
                                                                { "1/4", 1.0 },
                                                                { "1/4 triplet", 2.0 / 3.0 },
                                                                { "1/4 dotted", 1.5 } } };

    /** PULSE cycle lengths, indexed by Roll::pulseRateIndex. */
    inline constexpr std::array<NoteValue, 4> pulseRateTable { { { "1/4", 1.0 },
                                                                 { "1/8", 0.5 },
                                                                 { "1/8 triplet", 1.0 / 3.0 },
                                                                 { "1/16", 0.25 } } };

    /** STUTTER slice lengths, indexed by Roll::stutterSliceIndex. */
    inline constexpr std::array<NoteValue, 3> stutterSliceTable { { { "1/32", 0.125 },
                                                                    { "1/16", 0.25 },
                                                                    { "1/8", 0.5 } } };

    /** A row of a table, with an out-of-range index held to the nearest row. */
    template <size_t N>
    const NoteValue& noteValueAt (const std::array<NoteValue, N>& table, int index) noexcept
    {
        const int last = (int) N - 1;
        return table[(size_t) (index < 0 ? 0 : (index > last ? last : index))];
    }
}
