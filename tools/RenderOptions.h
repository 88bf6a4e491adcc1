#pragma once

#include <juce_core/juce_core.h>

/** What the command line asks the renderer to do. */
struct RenderOptions
{
    enum class Mode { render, describe, help, version };

    Mode mode = Mode::render;
    juce::String inputPath, outputPath;

    int roll = 7;
    float wild = 0.5f;
    float mix = 1.0f;
    float outputDb = 0.0f;
    bool twin = true;
    double bpm = 120.0;
    int blockSize = 512;
    double tailSeconds = 0.0;
    int bits = 24;
    bool json = false;
};

/** Parses the arguments (without the program name). On failure returns false and sets a one-line error. */
bool parseRenderOptions (const juce::StringArray& args, RenderOptions& options, juce::String& error);

/** The text printed by --help. */
juce::String renderUsage();
