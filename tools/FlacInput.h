#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace brivox
{
    /** Opens a FLAC file for reading through the framework's decoder, at its true length.

        The metadata blocks are checked first, each against the bytes there are, so that a refusal can say which
        block is wrong. The decoder is not told the length STREAMINFO claims (it would trust it, and a file that
        ends early would run on in silence to the claimed end): it counts the samples of the frames it can decode
        instead, and that is the length read. claimedFrames is what STREAMINFO claimed, -1 where it claims
        nothing (a total of 0). The reader owns source.
        On failure returns nullptr and sets a one-line error that names the input and the field at fault. */
    std::unique_ptr<juce::AudioFormatReader> openFlacFile (std::unique_ptr<juce::FileInputStream> source, const juce::String& name,
                                                           juce::int64& claimedFrames, juce::String& error);

    /** Where the "fLaC" marker starts: 0, or after an ID3v2 tag that some taggers put in front. -1 if there is none. */
    juce::int64 findFlacMarker (juce::InputStream& in);
}
