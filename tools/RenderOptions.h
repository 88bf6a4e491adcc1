#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One --at TIME PARAM=VALUE: a parameter change at a moment of the render. */
struct ParameterChange
{
    double time = 0.0;          // seconds, or beats at the render's tempo when inBeats
    bool inBeats = false;
    juce::String parameter;     // "roll", "wild", "mix", "out" or "twin"
    float value = 0.0f;         // in the parameter's own units; twin is 0 or 1
    juce::String text;          // as typed, "12.5 roll=1179", for messages

    /** The moment in seconds at a tempo. */
    double secondsAt (double bpm) const noexcept { return inBeats ? time * 60.0 / bpm : time; }
};

/** The kinds of file the renderer writes. */
enum class OutputFormat { wav, aiff, flac, ogg };

/** The extension a format's files get: "wav", "aiff", "flac" or "ogg". */
juce::String outputFormatExtension (OutputFormat format);

/** The format's name for people: "WAV", "AIFF", "FLAC" or "Ogg Vorbis". */
juce::String outputFormatName (OutputFormat format);

/** What the command line asks the renderer to do. */
struct RenderOptions
{
    enum class Mode { render, batch, describe, find, help, version };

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
    int bits = 24;                          // WAV, AIFF and FLAC; 32 is float, in WAV only
    bool bitsGiven = false;
    OutputFormat outputFormat = OutputFormat::wav;   // --format, else the output's name; WAV for - and --rolls
    int quality = 6;                        // --quality, Ogg Vorbis only: 0 to 10
    bool json = false;

    std::vector<ParameterChange> changes;   // --at, in command-line order
    std::vector<int> rolls;                 // --rolls, in the order given, each once
    int jobs = 0;                           // --jobs; 0 means one per core
    std::vector<int> findOn, findOff;       // --find: EffectId indices that must be on, and off
    int limit = 0;                          // --limit; 0 means every match
};

/** Parses the arguments (without the program name). On failure returns false and sets a one-line error. */
bool parseRenderOptions (const juce::StringArray& args, RenderOptions& options, juce::String& error);

/** The text printed by --help. */
juce::String renderUsage();
