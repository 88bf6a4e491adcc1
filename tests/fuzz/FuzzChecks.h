#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/** The fuzzed entry points and what must hold after each. Shared by the libFuzzer programs and by the
    corpus replay in the ordinary test build, so that every input that was ever saved keeps being tried.
    Each check returns an empty string when everything held, or a one-line description of what did not. */
namespace fuzzcheck
{
    /** Sets up what the checks need once per process: sign-up sending off, and the application-data folder
        (where the processor looks for its sign-up marker) in a scratch folder of its own. */
    void prepareProcess();

    /** The bytes as a saved state: setStateInformation, one block of audio, and saving again. A block that
        does not parse changes nothing; afterwards every parameter is finite and in range, the audio is
        finite and below the clip ceiling, and the saved state holds the values the parameters have. */
    juce::String checkStateBlock (const std::uint8_t* data, std::size_t size);

    /** The bytes as a sign-up marker file, read by a new SignUpState: no crash, no send, the file is left
        as it was, and the state's validity agrees with the address it read. */
    juce::String checkSignUpMarker (const std::uint8_t* data, std::size_t size);

    /** The bytes as a renderer command line (arguments separated by zero bytes, each valid UTF-8 as the
        renderer's main demands): parseRenderOptions either fails with a one-line error or gives options that
        are all in range. */
    juce::String checkRenderArguments (const std::uint8_t* data, std::size_t size);
}
