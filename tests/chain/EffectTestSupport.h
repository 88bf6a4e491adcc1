#pragma once

#include "chain/AutoPan.h"
#include "chain/Chorus.h"
#include "chain/Echo.h"
#include "chain/Flange.h"
#include "chain/Grit.h"
#include "chain/Phaser.h"
#include "chain/Pulse.h"
#include "chain/RingMod.h"
#include "chain/Space.h"
#include "chain/Stutter.h"
#include "chain/SweepFilter.h"
#include "chain/Tape.h"
#include "roll/Roll.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using namespace brivox;

namespace effecttest
{
    /** A stereo signal held as two equally long channels. */
    struct Stereo
    {
        // Both channels must keep the same length: size() reads only the left one, and loops use
        // that count to index both.
        std::vector<float> left, right;

        Stereo() = default;
        // Explicit, so that a bare number is never silently taken for a signal.
        explicit Stereo (size_t length) : left (length, 0.0f), right (length, 0.0f) {}

        size_t size() const noexcept { return left.size(); }

        /** Appends another signal after this one. */
        void append (const Stereo& other)
        {
            // The other signal must be a different object, because inserting a vector's own range
            // into itself is undefined.
            left.insert (left.end(), other.left.begin(), other.left.end());
            right.insert (right.end(), other.right.begin(), other.right.end());
        }

        // Compares without tolerance, so a difference in the last bit of one sample counts. A
        // signal holding a NaN is unequal even to itself.
        bool operator== (const Stereo& other) const noexcept { return left == other.left && right == other.right; }
    };

    /** Deterministic white noise in [-amplitude, amplitude], different on the two channels. */
    inline Stereo noise (size_t length, float amplitude = 1.0f, uint32_t seed = 12345u)
    {
        Stereo signal (length);
        uint32_t state = seed;

        auto next = [&state]
        {
            // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence on every
            // platform.
            state = state * 1664525u + 1013904223u;
            // The low bits of such a generator repeat after short periods, hence the shift. With
            // seed 12345 the first state is 87628868, its top 24 bits are 342300, and the sample
            // is about -0.9592.
            return (float) ((double) (state >> 8) / 8388608.0 - 1.0);   // 24 bits to [-1, 1)
        };

        for (size_t i = 0; i < length; ++i)
        {
            // The channels take alternate draws, left first. A longer signal from the same seed
            // and amplitude therefore begins with the same samples as a shorter one.
            signal.left[i] = amplitude * next();
            signal.right[i] = amplitude * next();
        }

        return signal;
    }

    inline Stereo silence (size_t length) { return Stereo (length); }

    inline Stereo constant (size_t length, float leftValue, float rightValue)
    {
        Stereo signal (length);
        std::fill (signal.left.begin(), signal.left.end(), leftValue);
        std::fill (signal.right.begin(), signal.right.end(), rightValue);
        return signal;
    }

    // Rounds instead of truncating, since a product that lands just under a whole number would
    // lose a sample. 0.25 s at 44100 Hz gives 11025. The time must not be negative, as the result
    // is unsigned.
    inline size_t samplesFor (double seconds, double sampleRate) { return (size_t) std::llround (seconds * sampleRate); }

    /** A default Roll with exactly one effect switched on. */
    inline Roll soloRoll (EffectId id)
    {
        Roll roll;
        // The drivers below pass the Roll on without looking at this flag; they run their effect
        // either way.
        roll.enabled[(size_t) toIndex (id)] = true;
        return roll;
    }

    // Covers from up to but not including to, which must not exceed the vector's size. An empty
    // range gives 0 instead of dividing by zero. Samples 3 and 4 give sqrt (12.5), about 3.54.
    inline double rms (const std::vector<float>& samples, size_t from, size_t to)
    {
        double sum = 0.0;

        for (size_t i = from; i < to; ++i)
            sum += (double) samples[i] * (double) samples[i];

        return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
    }

    // A NaN loses every comparison here and so leaves the result unchanged; check allFinite first
    // when the output may hold one.
    inline float peak (const Stereo& signal)
    {
        float largest = 0.0f;

        for (size_t i = 0; i < signal.size(); ++i)
            largest = std::max ({ largest, std::abs (signal.left[i]), std::abs (signal.right[i]) });

        return largest;
    }

    inline bool allFinite (const Stereo& signal)
    {
        for (size_t i = 0; i < signal.size(); ++i)
            if (! std::isfinite (signal.left[i]) || ! std::isfinite (signal.right[i]))
                return false;

        return true;
    }

    /** One effect behind the calls the chain makes on it, so every effect can go through the same checks. */
    class EffectDriver
    {
    public:
        virtual ~EffectDriver() = default;
        virtual void prepare (double sampleRate) = 0;
        virtual void applyRoll (const Roll&) = 0;
        virtual void reset() = 0;
        /** One chunk as the chain runs it with the effect on: the effect, then any free-running advance. */
        virtual void run (float* left, float* right, int numSamples, const Roll& roll, double bpm) = 0;
    };

    /** Any effect, driven as the chain drives one that is on: process, then advance. */
    template <typename Effect>
    class Driver : public EffectDriver
    {
    public:
        Effect effect;
        void prepare (double sampleRate) override { effect.prepare (sampleRate); }
        void applyRoll (const Roll& roll) override { effect.applyRoll (roll); }
        void reset() override { effect.reset(); }

        void run (float* left, float* right, int numSamples, const Roll& roll, double bpm) override
        {
            const EffectChunk chunk { left, right, numSamples, roll, bpm };
            effect.process (chunk);
            effect.advance (chunk, true);
        }
    };

    /** The framework's chorus, set up by hand with these settings in the order CHORUS and FLANGE must set them,
        over the whole input in chunks of 32: what either effect must render, bit for bit. */
    struct FrameworkChorusSettings
    {
        float rate, depth, centreDelayMs, feedback, mix;
    };

    inline Stereo renderFrameworkChorus (const Stereo& input, double sampleRate, const FrameworkChorusSettings& settings)
    {
        juce::dsp::Chorus<float> unit;
        unit.prepare ({ sampleRate, 32, 2 });
        unit.setRate (settings.rate);
        unit.setDepth (settings.depth);
        unit.setCentreDelay (settings.centreDelayMs);
        unit.setFeedback (settings.feedback);
        unit.setMix (settings.mix);

        auto output = input;

        for (size_t start = 0; start < output.size(); start += 32)
        {
            float* channels[] = { output.left.data() + start, output.right.data() + start };
            juce::dsp::AudioBlock<float> block (channels, 2, std::min<size_t> (32, output.size() - start));
            unit.process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        return output;
    }

    /** Runs a signal through a driver in chunks of chunkSize (the last one shorter) and returns the result. */
    inline Stereo render (EffectDriver& driver, const Stereo& input, const Roll& roll, double bpm, int chunkSize = 32)
    {
        // Effects work in place, so they get a copy and the caller's input can be reused for
        // another render.
        Stereo output = input;

        // The chunk size must be positive, as 0 would never advance. 70 samples in chunks of 32
        // run as 32, 32 and 6.
        for (size_t start = 0; start < output.size(); start += (size_t) chunkSize)
        {
            const int length = (int) std::min ((size_t) chunkSize, output.size() - start);
            driver.run (output.left.data() + start, output.right.data() + start, length, roll, bpm);
        }

        return output;
    }

    /** A prepared driver with the roll applied, the way the chain leaves an effect after preparation. */
    template <typename Effect>
    std::unique_ptr<Driver<Effect>> preparedDriver (double sampleRate, const Roll& roll)
    {
        // Keeps the concrete type, so the caller, who owns the driver, can also reach its effect
        // member directly.
        auto driver = std::make_unique<Driver<Effect>>();
        driver->prepare (sampleRate);
        driver->reset();
        driver->applyRoll (roll);
        return driver;
    }
}
