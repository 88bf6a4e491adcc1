#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/** The plug-in bundle a host test loads: the one this build made, unless the environment variable of the same
    name points at another (the package tests run the installed bundles from a scratch root or the system). */
inline juce::File brivoxBundlePath (const char* environmentVariable, const char* builtBundle)
{
    if (const char* fromEnvironment = std::getenv (environmentVariable); fromEnvironment != nullptr && *fromEnvironment != 0)
        return juce::File (juce::String (juce::CharPointer_UTF8 (fromEnvironment)));

    return juce::File (juce::String (juce::CharPointer_UTF8 (builtBundle)));
}
