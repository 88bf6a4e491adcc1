#pragma once

#include "plugin/clap/ClapParameters.h"

#include <clap/clap.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace brivox
{
    class ClapEditor;

    /** One CLAP instance: the processor that createPluginFilter makes, reached only through the framework's
        AudioProcessor interface, behind the clap_plugin callbacks and the extensions a host may ask for. The
        host's main thread calls everything but process (and flush while the plug-in is active). */
    class ClapPlugin final
    {
    public:
        ClapPlugin (const clap_host_t& host, const clap_plugin_descriptor_t& descriptor);
        ~ClapPlugin();

        const clap_plugin_t* getClapPlugin() const noexcept { return &plugin; }

        /** The channel layouts on offer: stereo to stereo (the default), mono to stereo, and mono to mono. */
        struct PortLayout
        {
            clap_id id;
            const char* name;
            uint32_t inputs, outputs;
        };

        static constexpr std::array<PortLayout, 3> portLayouts { { { 0, "Stereo", 2, 2 },
                                                                   { 1, "Mono to stereo", 1, 2 },
                                                                   { 2, "Mono", 1, 1 } } };

    private:
        /** The host's transport, as the framework's play head gives it to the processor. */
        class PlayHead final : public juce::AudioPlayHead
        {
        public:
            void setTransport (const clap_event_transport_t* transport) noexcept;
            juce::Optional<PositionInfo> getPosition() const override;

        private:
            bool hasTransport = false;
            clap_event_transport_t current {};
        };

        static ClapPlugin& from (const clap_plugin_t* plugin) noexcept;
        const void* getExtension (const char* id) const noexcept;

        bool init();
        bool activate (double sampleRate, uint32_t maxFrames);
        void deactivate();
        clap_process_status process (const clap_process_t& process) noexcept;
        void render (uint32_t start, uint32_t numFrames) noexcept;
        void flush (const clap_input_events_t* in, const clap_output_events_t* out) noexcept;

        bool selectLayout (clap_id id);
        bool getPort (uint32_t index, bool isInput, clap_audio_port_info_t& info) const noexcept;
        bool saveState (const clap_ostream_t& stream);
        bool loadState (const clap_istream_t& stream);

        // The framework comes up (and stays up) before the processor and its editor exist.
        juce::ScopedJuceInitialiser_GUI frameworkInitialiser;

        const clap_host_t& host;
        clap_plugin_t plugin {};
        std::unique_ptr<juce::AudioProcessor> processor;
        std::unique_ptr<ClapParameters> parameters;
        std::unique_ptr<ClapEditor> editor;
        const clap_host_thread_check_t* threadCheck = nullptr;

        size_t layoutIndex = 0;     // into portLayouts; chosen while inactive
        bool active = false;
        PlayHead playHead;
        juce::MidiBuffer noMidi;    // the processor ignores MIDI; an empty buffer stays empty
        std::array<float*, 2> channels {};
        int numChannels = 0;

        JUCE_DECLARE_NON_COPYABLE (ClapPlugin)
    };
}
