#include "signup/SignUpMarker.h"

namespace brivox
{
    bool isValidEmail (const juce::String& address)
    {
        const auto text = address.trim();
        const int at = text.indexOfChar ('@');

        if (at <= 0 || text.lastIndexOfChar ('@') != at)
            return false;

        if (at + 1 >= text.lastIndexOfChar ('.'))
            return false;

        if (text.endsWithChar ('.'))
            return false;

        return ! text.containsAnyOf (" \t,;<>\"");
    }

    bool writeSignUpMarker (const juce::File& markerFile, const juce::String& address, bool sent)
    {
        if (markerFile.getFullPathName().isEmpty())
            return false;

        auto fields = std::make_unique<juce::DynamicObject>();
        fields->setProperty ("email", address);
        fields->setProperty ("sent", sent);
        const juce::var marker (fields.release());

        juce::MemoryOutputStream text;
        text.setNewLineString ("\r\n");
        juce::JSON::writeToStream (text, marker, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::multiLine));

        // Another process (a second plug-in format, the standalone program) may be creating the same folders at
        // this moment; the framework then fails the level it lost the race on, so try again until it is there.
        const auto folder = markerFile.getParentDirectory();

        for (int attempt = 0; attempt < 8 && ! folder.isDirectory(); ++attempt)
            folder.createDirectory();

        if (! folder.isDirectory())
            return false;

        // Written to a hidden file beside it and moved over it, so a reader never sees half a marker.
        return markerFile.replaceWithData (text.getData(), text.getDataSize());
    }

    juce::File getUserApplicationDataFolder()
    {
       #if JUCE_LINUX || JUCE_BSD
        const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

        // Relative values are to be ignored, by the XDG base-directory rules.
        if (configHome.startsWithChar ('/'))
            return juce::File (configHome);
       #endif

        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    }

    juce::File getSignUpMarkerFile()
    {
        const auto folder = getUserApplicationDataFolder();

        // Without an application-data folder the sign-up lives in memory only.
        if (folder.getFullPathName().isEmpty())
            return {};

        return folder.getChildFile ("Quenloft").getChildFile ("Brivox.signup");
    }
}
