#pragma once

#include <clap/clap.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace brivox
{
    /** The processor's parameters as a CLAP host sees them: their info, values and texts, the host's value and
        modulation events applied to them, and the editor's gestures sent back to the host.

        A host's value is the parameter's automated value; a host's modulation adds to it for as long as it
        lasts (WILD, MIX and OUTPUT take modulation). The processor's parameter holds the sum, so the sound and
        the editor follow the modulation, while the host reads back and the state stores the automated value. */
    class ClapParameters final : private juce::AudioProcessorListener
    {
    public:
        ClapParameters (juce::AudioProcessor& processor, const clap_host_t& host);
        ~ClapParameters() override;

        /** The CLAP id of a parameter: the same 31-multiplier hash of its ID (without the sign bit) that the
            framework's VST3 wrapper gives it, so that sessions and automation can follow a plug-in from one
            format to the other. Never changes for a released parameter. */
        static clap_id idFor (const juce::String& parameterID) noexcept;

        // The params extension (main thread).
        uint32_t count() const noexcept;
        bool getInfo (uint32_t index, clap_param_info_t& info) const noexcept;
        bool getValue (clap_id id, double& value) const noexcept;
        bool valueToText (clap_id id, double value, char* text, uint32_t capacity) const noexcept;
        bool textToValue (clap_id id, const char* text, double& value) const noexcept;

        /** Applies an input event if it is a parameter value or modulation, and says whether it was one. On the
            audio thread while processing, else on the main thread (flush). */
        bool applyEvent (const clap_event_header_t& event) noexcept;

        /** Sends the host what the editor began, changed and ended since the last call. */
        void sendEditorChanges (const clap_output_events_t& out) noexcept;

        /** Ends every modulation: the parameters go back to their automated values (main thread, inactive). */
        void clearModulation() noexcept;

        /** Calls every parameter's listeners once, here on the main thread: the framework's listener lists grow
            the room they keep on their first call, which must not be the audio thread's. */
        void prepareListeners() noexcept;

        /** A state block of the processor with every modulated parameter at its automated value instead, so that
            a host's modulation is never stored; the block as it is when nothing is modulated. */
        void storeAutomatedValues (juce::MemoryBlock& state) const;

        /** Hands a state block to the processor (which ignores one that does not parse); the automated values
            are then the loaded ones, and the host is asked to read them again. Main thread. */
        void loadState (const void* data, int sizeInBytes);

    private:
        struct Entry
        {
            juce::RangedAudioParameter* parameter = nullptr;
            clap_id id = CLAP_INVALID_ID;
            clap_param_info_flags flags = 0;
            std::atomic<double> automated { 0.0 };    // the host's (or the editor's) value, plain
            std::atomic<double> modulation { 0.0 };   // the host's modulation, plain, added to it
        };

        /** An editor's gesture or change on its way to the host. */
        struct Change
        {
            enum class Kind : uint8_t { begin, value, end };
            Kind kind = Kind::value;
            uint32_t index = 0;
            double value = 0.0;
        };

        const Entry* find (clap_id id) const noexcept;
        Entry* find (clap_id id) noexcept;
        void applyToProcessor (Entry& entry) noexcept;
        static double plainValueOf (const juce::RangedAudioParameter& parameter) noexcept;
        void queue (Change change) noexcept;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

        juce::AudioProcessor& processor;
        const clap_host_t& host;
        const clap_host_params_t* hostParams = nullptr;
        std::vector<std::unique_ptr<Entry>> entries;   // in the processor's parameter order

        // The editor's side (message thread) to the host's (process or flush): one writer, one reader.
        static constexpr int changeCapacity = 512;
        juce::AbstractFifo changeFifo { changeCapacity };
        std::array<Change, changeCapacity> changes {};

        JUCE_DECLARE_NON_COPYABLE (ClapParameters)
    };
}
