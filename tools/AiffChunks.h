#pragma once

#include "PcmStreamReader.h"

namespace brivox
{
    /** Reads the chunks of an AIFF or AIFF-C file up to its audio, the 12-byte FORM header already read, and
        checks them against the bytes that are there, as readWavLayout does for WAV: the FORM size is not
        needed; the frames are what the SSND chunk really holds, no more than the COMM chunk counts (fewer than
        it counts, or than the SSND size claims where COMM counts nothing, is a file that ends early); a COMM
        frame count of 0 or 0xFFFFFFFF and an SSND size of 0 or 0xFFFFFFFF (what converters write to a pipe)
        claim nothing, and the data then runs to the end; samples narrower than their slot (12 bits in 16,
        20 in 24) are read as the slot's top bits, where the format stores them.
        Uncompressed AIFF-C is read (NONE, twos, sowt, in24, in32, raw, fl32, fl64); compressed data is refused.
        On failure returns false and sets a one-line error that names the input and the chunk at fault. */
    bool readAiffLayout (juce::InputStream& in, bool canSeek, bool isAifc, const juce::String& name,
                         PcmLayout& layout, juce::String& error);
}
