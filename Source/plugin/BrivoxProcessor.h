#pragma once

#include "chain/EffectChain.h"
#include "roll/Roll.h"
#include "signup/SignUpState.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace brivox
{
    /** The audio processor that both the VST3 plug-in and the standalone program wrap. */
    class BrivoxProcessor : public juce::AudioProcessor
    {
    public:
        static constexpr int maxHistory = 100;

        BrivoxProcessor();
        ~BrivoxProcessor() override;

        const juce::String getName() const override;
        void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
        void releaseResources() override;
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
        using juce::AudioProcessor::processBlock;
        /** The host's bypass (the wrappers call this instead of processBlock while it is on): fades to the dry
            input over 12 ms, then clears the chain's memories and passes the input through. */
        void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
        using juce::AudioProcessor::processBlockBypassed;
        double getTailLengthSeconds() const override;
        bool acceptsMidi() const override;
        bool producesMidi() const override;
        juce::AudioProcessorEditor* createEditor() override;
        bool hasEditor() const override;
        int getNumPrograms() override;
        int getCurrentProgram() override;
        void setCurrentProgram (int index) override;
        const juce::String getProgramName (int index) override;
        void changeProgramName (int index, const juce::String& newName) override;
        void getStateInformation (juce::MemoryBlock& destData) override;
        void setStateInformation (const void* data, int sizeInBytes) override;
        bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

        // Message thread: the editor's roll operations.
        void throwDice();
        void goBack();
        void setRoll (int rollNumber);
        bool canGoBack() const noexcept;
        const juce::Array<int>& getRollHistory() const noexcept { return rollHistory; }

        int getRollNumber() const noexcept;
        float getWild() const noexcept;
        bool isTwinOn() const noexcept;

        /** Copies the last 4096 input and output samples (mono sums), oldest first. */
        void copyScope (float* dryOut, float* wetOut) const noexcept;

        /** The prepared sample rate, safe to read from any thread. */
        double getChainSampleRate() const noexcept { return chain.publishedSampleRate.load(); }

        /** Level after each effect (linear RMS, 0 while off), indexed by EffectId. */
        const std::array<std::atomic<float>, numEffects>& getEffectActivity() const noexcept { return chain.effectActivity; }

        const EffectChain& getChain() const noexcept { return chain; }

        /** How many host blocks have been processed so far (any thread): the editor rests deeper while it stands still. */
        uint32_t getHostBlockCount() const noexcept { return hostBlockCount.load (std::memory_order_relaxed); }

        /** The tempo the last block ran at (audio thread; for tests and tools). */
        double getBlockTempo() const noexcept { return blockTempo; }

        juce::AudioProcessorValueTreeState parameters;

        /** The news sign-up shared by every editor of this instance (message thread). */
        SignUpState& getSignUp() noexcept { return signUp; }

        /** True when no plug-in or standalone wrapper had announced itself when this processor was made. */
        bool wasCreatedOutsideWrapper() const noexcept { return createdOutsideWrapper; }

    private:
        // Set up right after the parameter tree, before the roll history and the chain: reading the marker
        // may already start a re-send.
        SignUpState signUp;
        bool createdOutsideWrapper;

        ChainControls readControls() const noexcept;
        double readTempo() noexcept;
        void matchParametersToState (const juce::XmlElement& state);
        void processHostBlock (juce::AudioBuffer<float>& buffer, bool bypassed);
        void crossfadeChunk (float* const* channels, int numChannels, int numSamples, double bpm, bool bypassed,
                             float fadeStep) noexcept;

        juce::Array<int> rollHistory;
        EffectChain chain;
        double blockTempo = 120.0;

        // The host's bypass, audio thread only: 1 while the chain is heard, 0 while the input passes dry, in
        // between during the 12 ms crossfade. At 0 the chain rests with its memories cleared.
        float bypassMix = 1.0f;
        bool bypassSettles = true;   // the first block after a preparation takes its bypass state at once
        std::array<float, 2 * EffectChain::maxChunk> dryChunk {};   // the chunk's input, channel-major

        std::atomic<uint32_t> hostBlockCount { 0 };
        std::atomic<float>* rollParam = nullptr;
        std::atomic<float>* wildParam = nullptr;
        std::atomic<float>* mixParam = nullptr;
        std::atomic<float>* outParam = nullptr;
        std::atomic<float>* twinParam = nullptr;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrivoxProcessor)
    };
}
