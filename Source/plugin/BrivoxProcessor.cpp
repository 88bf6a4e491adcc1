#include "plugin/BrivoxProcessor.h"

#include "gui/BrivoxEditor.h"
#include "plugin/OwnWrapper.h"
#include "plugin/StateBlock.h"
#include "roll/ParameterText.h"
#include "roll/RollParameter.h"
#include "signup/SignUpMarker.h"

#include <algorithm>
#include <cmath>

namespace brivox
{
    namespace
    {
        const juce::Identifier stateType { "Brivox" };

        float loadOr (const std::atomic<float>* value, float fallback) noexcept
        {
            return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
        }
    }

    BrivoxProcessor::BrivoxProcessor()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          parameters (*this, nullptr, stateType, createParameterLayout()),
          signUp (getSignUpMarkerFile()),
          createdOutsideWrapper (juce::PluginHostType::jucePlugInClientCurrentWrapperType
                                     == juce::AudioProcessor::wrapperType_Undefined
                                 && ! isInsideOwnPluginWrapper())
    {
        rollParam = parameters.getRawParameterValue ("roll");
        wildParam = parameters.getRawParameterValue ("wild");
        mixParam = parameters.getRawParameterValue ("mix");
        outParam = parameters.getRawParameterValue ("out");
        twinParam = parameters.getRawParameterValue ("twin");
    }

    BrivoxProcessor::~BrivoxProcessor() = default;

    juce::AudioProcessorValueTreeState::ParameterLayout BrivoxProcessor::createParameterLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;

        auto percent = juce::AudioParameterFloatAttributes()
                           .withStringFromValueFunction ([] (float value, int) { return parameterText::percentText (value); })
                           .withValueFromStringFunction ([] (const juce::String& text) { return parameterText::percentValue (text); });

        auto decibels = juce::AudioParameterFloatAttributes()
                            .withStringFromValueFunction ([] (float value, int) { return parameterText::decibelText (value); });

        layout.add (std::make_unique<RollParameter> (juce::ParameterID { "roll", 1 }, "Roll", 1, 9999, 7));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "wild", 1 }, "Wild",
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f),
                                                                 0.5f, percent));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "mix", 1 }, "Mix",
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f),
                                                                 1.0f, percent));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "out", 1 }, "Output",
                                                                 juce::NormalisableRange<float> (-24.0f, 12.0f, 0.1f, 1.0f),
                                                                 0.0f, decibels));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "twin", 2 }, "Twin dice", true));

        return layout;
    }

    const juce::String BrivoxProcessor::getName() const { return "Brivox"; }

    void BrivoxProcessor::prepareToPlay (double newSampleRate, int)
    {
        chain.prepareChain (newSampleRate, readControls());
        chain.startPlayback();
        bypassMix = 1.0f;
        bypassSettles = true;
    }

    void BrivoxProcessor::releaseResources() {}

    ChainControls BrivoxProcessor::readControls() const noexcept
    {
        ChainControls controls;
        controls.roll = loadOr (rollParam, 7.0f);
        controls.wild = loadOr (wildParam, 0.5f);
        controls.twin = loadOr (twinParam, 1.0f);
        controls.mix = loadOr (mixParam, 1.0f);
        controls.outputDb = loadOr (outParam, 0.0f);
        return controls;
    }

    double BrivoxProcessor::readTempo() noexcept
    {
        if (auto* host = getPlayHead())
            if (auto position = host->getPosition())
                if (auto bpm = position->getBpm())
                    if (*bpm > 20.0)
                        return *bpm;

        return 120.0;
    }

    void BrivoxProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        processHostBlock (buffer, false);
    }

    void BrivoxProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        processHostBlock (buffer, true);
    }

    void BrivoxProcessor::processHostBlock (juce::AudioBuffer<float>& buffer, bool bypassed)
    {
        juce::ScopedNoDenormals noDenormals;
        hostBlockCount.fetch_add (1, std::memory_order_relaxed);

        const int numSamples = buffer.getNumSamples();
        const int numChannels = juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels(), 2);

        if (numSamples <= 0 || numChannels <= 0)
            return;

        // A mono input feeds both sides, of the chain and of the dry signal alike.
        if (getTotalNumInputChannels() == 1 && numChannels == 2 && ! buffer.hasBeenCleared())
            buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

        if (bypassSettles)
        {
            // Nothing has sounded since the preparation, so there is nothing to fade from.
            bypassMix = bypassed ? 0.0f : 1.0f;
            bypassSettles = false;
        }

        // Fully bypassed: the input is the output.
        if (bypassed && bypassMix <= 0.0f)
            return;

        const double bpm = readTempo();
        blockTempo = bpm;
        const float bypassStep = (float) (1.0 / (0.012 * chain.getSampleRate()));

        forEachChunk (numSamples, [&] (int start, int length)
        {
            // The fade to dry ended in an earlier chunk: the rest of the block stays as it came.
            if (bypassed && bypassMix <= 0.0f)
                return;

            float* chunkChannels[2] = { nullptr, nullptr };

            for (int c = 0; c < numChannels; ++c)
                chunkChannels[c] = buffer.getWritePointer (c, start);

            if (! bypassed && bypassMix >= 1.0f)
                chain.processChunk (chunkChannels, numChannels, length, bpm, readControls());
            else
                crossfadeChunk (chunkChannels, numChannels, length, bpm, bypassed, bypassStep);
        });
    }

    void BrivoxProcessor::crossfadeChunk (float* const* channels, int numChannels, int numSamples, double bpm,
                                          bool bypassed, float fadeStep) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            std::copy (channels[c], channels[c] + numSamples, dryChunk.begin() + c * EffectChain::maxChunk);

        chain.processChunk (channels, numChannels, numSamples, bpm, readControls());

        for (int i = 0; i < numSamples; ++i)
        {
            bypassMix = bypassed ? std::max (bypassMix - fadeStep, 0.0f) : std::min (bypassMix + fadeStep, 1.0f);

            for (int c = 0; c < numChannels; ++c)
            {
                const float dry = dryChunk[(size_t) (c * EffectChain::maxChunk + i)];
                const float y = bypassMix * channels[c][i] + (1.0f - bypassMix) * dry;
                channels[c][i] = std::isfinite (y) ? y : 0.0f;
            }
        }

        if (bypassed && bypassMix <= 0.0f)
        {
            // Only the dry input is heard now. Clearing the chain here (in the constant time of a roll switch)
            // keeps echoes and tails of what played before the bypass from coming back after it; the next
            // processed chunk applies the current roll at once, and the fade back in starts from silence.
            chain.startPlayback();

            for (auto& level : chain.effectActivity)
                level.store (0.0f, std::memory_order_relaxed);
        }
    }

    double BrivoxProcessor::getTailLengthSeconds() const { return 6.0; }
    bool BrivoxProcessor::acceptsMidi() const { return false; }
    bool BrivoxProcessor::producesMidi() const { return false; }

    juce::AudioProcessorEditor* BrivoxProcessor::createEditor()
    {
        return new BrivoxEditor (*this);
    }

    bool BrivoxProcessor::hasEditor() const { return true; }
    int BrivoxProcessor::getNumPrograms() { return 1; }
    int BrivoxProcessor::getCurrentProgram() { return 0; }
    void BrivoxProcessor::setCurrentProgram (int) {}
    // Hosts list the single program as a preset; a blank name reads as a fault there.
    const juce::String BrivoxProcessor::getProgramName (int) { return "Default"; }
    void BrivoxProcessor::changeProgramName (int, const juce::String&) {}

    void BrivoxProcessor::getStateInformation (juce::MemoryBlock& destData)
    {
        const auto state = parameters.copyState();

        if (auto xml = state.createXml())
            copyXmlToBinary (*xml, destData);
    }

    void BrivoxProcessor::setStateInformation (const void* data, int sizeInBytes)
    {
        const auto xml = readStateBlock (data, sizeInBytes, parameters.state.getType());

        if (xml == nullptr)
            return;

        // States from the first version have no TWIN DICE: they load with die 2 off.
        const bool hasTwin = xml->getChildByAttribute ("id", "twin") != nullptr;

        // The parameter tree passes a stored "nan" straight through to the parameter, and a NaN MIX or OUTPUT
        // would silence the chain. Such a value counts as missing, so that parameter takes its default. (Infinite
        // and out-of-range numbers need nothing: the parameters' ranges hold them at their ends.) The tree reads
        // every child with an "id", whatever its tag, so every child is looked at.
        for (auto* child : xml->getChildIterator())
            if (std::isnan (child->getStringAttribute ("value").getDoubleValue()))
                child->removeAttribute ("value");

        parameters.replaceState (juce::ValueTree::fromXml (*xml));
        matchParametersToState (*xml);

        if (! hasTwin)
            if (auto* twin = parameters.getParameter ("twin"))
                twin->setValueNotifyingHost (0.0f);
    }

    void BrivoxProcessor::matchParametersToState (const juce::XmlElement& state)
    {
        // The tree leaves a parameter alone when the stored value denormalises to what the parameter holds
        // already. A switch keeps its raw normalised value, though (0.36 and 0.10 are both "off"), so after such
        // a load the host would read back another value than the one stored. Every parameter is set to exactly
        // the normalised value of what the block stores for it, read as the tree reads it: the last child with
        // its ID, else (no child, or no value) its default.
        for (auto* parameter : getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

            if (ranged == nullptr)
                continue;

            const float defaultValue = ranged->convertFrom0to1 (ranged->getDefaultValue());
            float stored = defaultValue;

            for (auto* child : state.getChildIterator())
                if (child->getStringAttribute ("id") == ranged->getParameterID())
                    stored = child->hasAttribute ("value") ? (float) child->getStringAttribute ("value").getDoubleValue()
                                                           : defaultValue;

            const float normalised = ranged->convertTo0to1 (stored);

            if (! juce::exactlyEqual (ranged->getValue(), normalised))
                ranged->setValueNotifyingHost (normalised);
        }
    }

    bool BrivoxProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
    {
        const auto in = layouts.getMainInputChannelSet();
        const auto out = layouts.getMainOutputChannelSet();

        if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
            return false;

        if (in == out)
            return true;

        return in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo();
    }

    void BrivoxProcessor::throwDice()
    {
        const int current = getRollNumber();
        rollHistory.add (current);

        if (rollHistory.size() > maxHistory)
            rollHistory.remove (0);

        auto& random = juce::Random::getSystemRandom();
        int next = 0;

        do
            next = 1 + random.nextInt (9999);
        while (next == current);

        setRoll (next);
    }

    void BrivoxProcessor::goBack()
    {
        if (rollHistory.isEmpty())
            return;

        const int previous = rollHistory.getLast();
        rollHistory.removeLast();
        setRoll (previous);
    }

    void BrivoxProcessor::setRoll (int rollNumber)
    {
        auto* parameter = parameters.getParameter ("roll");

        if (parameter == nullptr)
            return;

        const auto& range = parameters.getParameterRange ("roll");
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue ((float) rollNumber)));
        parameter->endChangeGesture();
    }

    bool BrivoxProcessor::canGoBack() const noexcept { return ! rollHistory.isEmpty(); }

    int BrivoxProcessor::getRollNumber() const noexcept { return juce::roundToInt (loadOr (rollParam, 7.0f)); }
    float BrivoxProcessor::getWild() const noexcept { return loadOr (wildParam, 0.5f); }
    bool BrivoxProcessor::isTwinOn() const noexcept { return loadOr (twinParam, 1.0f) > 0.5f; }

    void BrivoxProcessor::copyScope (float* dryOut, float* wetOut) const noexcept
    {
        chain.copyScope (dryOut, wetOut);
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new brivox::BrivoxProcessor();
}
