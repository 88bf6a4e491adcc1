#pragma once

#include "PcmStreamReader.h"

namespace brivox
{
    /** Reads the chunks of a WAV file up to its audio, the 12-byte RIFF (or RF64) header already read, and
        checks them against the bytes that are there. No size field is trusted beyond those bytes: a data
        chunk that claims more than the file holds gives what it holds (and says what it claimed), a data size
        of 0 or 0xFFFFFFFF (what converters write to a pipe) runs to the end, the RIFF size is not needed, a fmt
        chunk may follow the data chunk in a file, and samples are read as wide as their slots.
        On failure returns false and sets a one-line error that names the input and the chunk at fault. */
    bool readWavLayout (juce::InputStream& in, bool canSeek, bool isRF64, const juce::String& name,
                        PcmLayout& layout, juce::String& error);
}
