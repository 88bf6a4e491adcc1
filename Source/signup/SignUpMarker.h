#pragma once

#include <juce_core/juce_core.h>

namespace brivox
{
    /** The plausibility check for an e-mail address: one at sign with something before it, a dot after
        it with something in between, no dot at the end, and no blank, tab, comma, semicolon, angle bracket
        or double quote. Blanks around the address are ignored. */
    bool isValidEmail (const juce::String& address);

    /** Replaces the marker file with {"email": address, "sent": sent} in the framework's multi-line JSON
        (two-space indent, CR LF line ends, UTF-8 without a byte-order mark), creating its folder first.
        Returns false when the folder or the file cannot be written; nothing else happens then. */
    bool writeSignUpMarker (const juce::File& markerFile, const juce::String& address, bool sent);

    /** The user's application-data folder: the framework's, except that on Linux an absolute
        $XDG_CONFIG_HOME wins, which the framework does not read. Empty when there is none. */
    juce::File getUserApplicationDataFolder();

    /** Quenloft/Brivox.signup in the user's application-data folder; empty when there is no such folder. */
    juce::File getSignUpMarkerFile();
}
