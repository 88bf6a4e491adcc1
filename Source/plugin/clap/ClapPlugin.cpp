/*
 * Exposes a JUCE audio processor to a host through CLAP's C interface. The constructor fills a
 * table of function pointers whose plugin_data leads each callback back to the C++ object; init
 * then creates the processor, the parameter bridge and, if the host can run its event loop, the
 * editor. Per block, process points the processor at the host's output channels, brings the input
 * into them, and renders the stretches between events so that parameter and transport changes fall
 * at their sample. Bus layout, activation and state run outside that path, with the active flag
 * blocking layout changes. getExtension hands out static tables whose callbacks forward to the
 * same object, so they rely on init having succeeded.
 */
#include "plugin/clap/ClapPlugin.h"

#include "plugin/StateBlock.h"
#include "plugin/clap/ClapEditor.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace brivox
{
    namespace
    {
        // A state block of ours is a few hundred bytes; this is the most a host's stream is read for one.
        constexpr int64_t largestState = 1 << 20;

        const juce::Identifier stateType { "Brivox" };
    }

    //==============================================================================
    void ClapPlugin::PlayHead::setTransport (const clap_event_transport_t* transport) noexcept
    {
        // A null transport leaves the old contents in current, but clearing this flag keeps
        // getPosition from reading them.
        hasTransport = transport != nullptr;

        if (hasTransport)
            current = *transport;
    }

    juce::Optional<juce::AudioPlayHead::PositionInfo> ClapPlugin::PlayHead::getPosition() const
    {
        // Without a transport the processor takes its own tempo, as it does in a host that gives none.
        if (! hasTransport)
            return {};

        // A field whose flag the host did not set stays empty in the PositionInfo, so the
        // processor can tell an unknown tempo or position from one that is really zero.
        PositionInfo info;
        info.setIsPlaying ((current.flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
        info.setIsRecording ((current.flags & CLAP_TRANSPORT_IS_RECORDING) != 0);
        info.setIsLooping ((current.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0);

        if ((current.flags & CLAP_TRANSPORT_HAS_TEMPO) != 0)
            info.setBpm (current.tempo);

        if ((current.flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
        {
            // CLAP gives beats as fixed-point integers with 2^31 units to the quarter note: 3.5
            // beats arrive as 3.5 * 2^31 and come out as 3.5. Both sides are cast before the
            // division, as an integer division would drop the fraction and return 3.
            info.setPpqPosition ((double) current.song_pos_beats / (double) CLAP_BEATTIME_FACTOR);
            info.setPpqPositionOfLastBarStart ((double) current.bar_start / (double) CLAP_BEATTIME_FACTOR);
            info.setBarCount (current.bar_number);
        }

        // Seconds use the same fixed-point form with their own factor. They have a flag apart from
        // the beats, as a host may know one timeline without the other.
        if ((current.flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0)
            info.setTimeInSeconds ((double) current.song_pos_seconds / (double) CLAP_SECTIME_FACTOR);

        if ((current.flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0)
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { current.tsig_num, current.tsig_denom });

        return info;
    }

    //==============================================================================
    ClapPlugin::ClapPlugin (const clap_host_t& hostToUse, const clap_plugin_descriptor_t& descriptor)
        : host (hostToUse)
    {
        // The lambdas capture nothing, so they convert to the plain C function pointers that the
        // struct holds; this is why the object has to travel in plugin_data.
        plugin.desc = &descriptor;
        plugin.plugin_data = this;
        plugin.init = [] (const clap_plugin_t* p) { return from (p).init(); };
        // The host ends the object's life here. The clap_plugin struct is part of that object, so
        // p is dangling once this returns.
        plugin.destroy = [] (const clap_plugin_t* p) { delete &from (p); };
        plugin.activate = [] (const clap_plugin_t* p, double sampleRate, uint32_t, uint32_t maxFrames)
        {
            return from (p).activate (sampleRate, maxFrames);
        };
        plugin.deactivate = [] (const clap_plugin_t* p) { from (p).deactivate(); };
        // Starting and stopping need no work: activate has already prepared the processor, and
        // deactivate releases it.
        plugin.start_processing = [] (const clap_plugin_t*) { return true; };
        plugin.stop_processing = [] (const clap_plugin_t*) {};
        plugin.reset = [] (const clap_plugin_t* p) { from (p).processor->reset(); };
        plugin.process = [] (const clap_plugin_t* p, const clap_process_t* process)
        {
            return process != nullptr ? from (p).process (*process) : CLAP_PROCESS_ERROR;
        };
        plugin.get_extension = [] (const clap_plugin_t* p, const char* id) { return from (p).getExtension (id); };
        plugin.on_main_thread = [] (const clap_plugin_t*) {};
    }

    // Also covers a host that destroys the plug-in without deactivating it: the active flag then
    // still asks for the processor's resources to be released before it goes.
    ClapPlugin::~ClapPlugin()
    {
        // The editor goes first, then what it shows.
        editor = nullptr;

        if (processor != nullptr && active)
            processor->releaseResources();

        // The parameter bridge keeps a reference to the processor and serves as its listener, so
        // it has to be gone before the processor is.
        parameters = nullptr;
        processor = nullptr;
    }

    ClapPlugin& ClapPlugin::from (const clap_plugin_t* p) noexcept
    {
        // Valid for a struct filled by the constructor, which stored this in plugin_data.
        return *static_cast<ClapPlugin*> (p->plugin_data);
    }

    // The host's extensions are asked for here and not in the constructor, because CLAP forbids
    // calling into the host before init. On failure the parameters and the editor stay null.
    bool ClapPlugin::init()
    {
        // Optional in a host, hence the null tests in the asserts. It serves the debug checks of
        // the calling thread and does not steer what the plug-in does.
        threadCheck = static_cast<const clap_host_thread_check_t*> (host.get_extension (&host, CLAP_EXT_THREAD_CHECK));
        jassert (threadCheck == nullptr || threadCheck->is_main_thread (&host));

        // createPluginFilter returns a new processor, which the smart pointer takes over.
        processor.reset (createPluginFilter());

        if (processor == nullptr)
            return false;

        // The processor keeps a pointer to this play head, which process refreshes before it
        // renders; a processBlock call therefore sees the transport of the block it is in.
        processor->setPlayHead (&playHead);
        parameters = std::make_unique<ClapParameters> (*processor, host);

        // With a host that runs our descriptors and timers, its main thread is the framework's message thread.
        if (ClapEditor::hostCanRunEventLoop (host))
            editor = std::make_unique<ClapEditor> (*processor, host);

        return true;
    }

    bool ClapPlugin::activate (double sampleRate, uint32_t maxFrames)
    {
        // The largest block size is needed before any audio arrives, as prepareToPlay sizes the
        // processor for it. A refused activation leaves the active flag as it was.
        if (processor == nullptr || sampleRate <= 0.0 || maxFrames == 0)
            return false;

        // A new start: the host's modulation ended with the last activation.
        parameters->clearModulation();
        parameters->prepareListeners();
        // Stores the rate and block size in the processor before it is prepared. The tail
        // extension later reads this rate back to turn seconds into samples.
        processor->setRateAndBufferSizeDetails (sampleRate, (int) maxFrames);
        processor->prepareToPlay (sampleRate, (int) maxFrames);
        // Set last, once the processor is ready. From here on selectLayout refuses, which keeps
        // the channel counts that process reads steady while audio runs.
        active = true;
        return true;
    }

    void ClapPlugin::deactivate()
    {
        // The test makes a second deactivate harmless: resources are released once per activation.
        if (active)
            processor->releaseResources();

        active = false;
    }

    //==============================================================================
    clap_process_status ClapPlugin::process (const clap_process_t& process) noexcept
    {
        jassert (threadCheck == nullptr || threadCheck->is_audio_thread (&host));

        const auto numFrames = process.frames_count;
        const auto& layout = portLayouts[layoutIndex];
        // Reset for each block, so that a call without usable outputs renders nothing instead of
        // reusing channel pointers from an earlier block. Its events are still applied.
        numChannels = 0;

        if (process.audio_outputs_count > 0 && process.audio_outputs != nullptr && process.audio_outputs[0].data32 != nullptr)
        {
            const auto& out = process.audio_outputs[0];
            // The smallest of what the host supplies, what the layout has and what the pointer
            // array can hold, so that the loops below stay inside all three.
            numChannels = (int) std::min ({ out.channel_count, layout.outputs, (uint32_t) channels.size() });

            for (int c = 0; c < numChannels; ++c)
                channels[(size_t) c] = out.data32[c];

            // The input goes into the output's channels, where the processor works in place; a mono input feeds
            // the first, and the processor copies it into the second.
            const auto* in = process.audio_inputs_count > 0 && process.audio_inputs != nullptr ? process.audio_inputs : nullptr;
            // Zero when the host connects no input; the layout's input channels are then filled
            // with silence. With a mono-to-stereo layout and both sides connected this is 1 while
            // numChannels is 2.
            const int inputChannels = in != nullptr && in->data32 != nullptr
                                          ? (int) std::min ({ in->channel_count, layout.inputs, (uint32_t) numChannels })
                                          : 0;

            // Traced for mono to stereo: channel 0 is copied from the input, channel 1 is not
            // below layout.inputs and is left to the processor. For stereo without an input, both
            // channels fall through to the silence branch. The c > 0 test makes sure that the
            // first channel is filled in any case.
            for (int c = 0; c < numChannels; ++c)
            {
                if (c < inputChannels && in->data32[c] != nullptr)
                {
                    // A host working in place passes the same pointer for input and output, and
                    // then the samples are already where they belong. memmove is used because it
                    // permits the two ranges to overlap.
                    if (in->data32[c] != channels[(size_t) c])
                        std::memmove (channels[(size_t) c], in->data32[c], sizeof (float) * numFrames);
                }
                else if (c >= (int) layout.inputs && c > 0)
                {
                    // Filled from the first channel by the processor.
                }
                else
                {
                    // Output buffers may hold anything when the host hands them over, and the
                    // processor reads its input from them, so a missing input has to be written as
                    // zeros.
                    std::fill_n (channels[(size_t) c], numFrames, 0.0f);
                }
            }
        }

        // Has to come before the first render. A transport event further on in the block can
        // replace it for the samples that follow.
        playHead.setTransport (process.transport);

        // The block is cut at each parameter event, which applies exactly at its sample.
        uint32_t position = 0;

        if (const auto* events = process.in_events)
        {
            const auto count = events->size (events);

            // Relies on CLAP's rule that events come sorted by time. With 512 frames and events at
            // 0, 100 and 100, the first applies before any audio, samples 0 to 99 are rendered,
            // the other two apply together, and samples 100 to 511 follow after the loop.
            for (uint32_t i = 0; i < count; ++i)
            {
                const auto* event = events->get (events, i);

                if (event == nullptr)
                    continue;

                // An event timed past the end is held to the block's length: the whole block is
                // rendered first, and the event then counts from the next one.
                const auto time = std::min (event->time, numFrames);

                // False for events at the same sample as the last cut, so no empty stretch is
                // rendered between them.
                if (time > position)
                {
                    render (position, time - position);
                    position = time;
                }

                // Type numbers have a meaning only within their event space, so both are tested
                // before the cast. Other events go to applyEvent, which ignores those that are
                // neither a value nor a modulation.
                if (event->space_id == CLAP_CORE_EVENT_SPACE_ID && event->type == CLAP_EVENT_TRANSPORT)
                    playHead.setTransport (reinterpret_cast<const clap_event_transport_t*> (event));
                else
                    parameters->applyEvent (*event);
            }
        }

        // Renders what is left after the last event, or the whole block if there was none.
        if (numFrames > position)
            render (position, numFrames - position);

        // Empties the queue that the editor fills. While the plug-in is not processing, flush does
        // this instead; CLAP does not let the two run at once, which keeps the queue to one
        // reader.
        if (process.out_events != nullptr)
            parameters->sendEditorChanges (*process.out_events);

        return CLAP_PROCESS_CONTINUE;
    }

    // Works on the channels that process has just collected, so it is of use only within that
    // call. The start offset moves the view, not the pointers, and successive stretches write one
    // after another into the same host buffers.
    void ClapPlugin::render (uint32_t start, uint32_t numFrames) noexcept
    {
        if (numChannels == 0 || numFrames == 0)
            return;

        // Refers to the host's channels (no allocation for up to 32 channels).
        juce::AudioBuffer<float> block (channels.data(), numChannels, (int) start, (int) numFrames);
        processor->processBlock (block, noMidi);
    }

    // Lets parameters move both ways while no audio is processed. There are no samples to place
    // the events at, so their times are ignored and they apply in list order.
    void ClapPlugin::flush (const clap_input_events_t* in, const clap_output_events_t* out) noexcept
    {
        if (in != nullptr)
        {
            const auto count = in->size (in);

            for (uint32_t i = 0; i < count; ++i)
                if (const auto* event = in->get (in, i))
                    parameters->applyEvent (*event);
        }

        if (out != nullptr)
            parameters->sendEditorChanges (*out);
    }

    //==============================================================================
    bool ClapPlugin::selectLayout (clap_id id)
    {
        // CLAP allows a configuration to change only while the plug-in is inactive, and the
        // processor has been prepared for the present channel counts.
        if (active)
            return false;

        for (size_t i = 0; i < portLayouts.size(); ++i)
        {
            if (portLayouts[i].id != id)
                continue;

            // Any count other than 1 becomes stereo, so a layout with more than two channels would
            // need a further case here.
            const auto setFor = [] (uint32_t count) { return count == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(); };
            juce::AudioProcessor::BusesLayout buses;
            buses.inputBuses.add (setFor (portLayouts[i].inputs));
            buses.outputBuses.add (setFor (portLayouts[i].outputs));

            // If the processor refuses, layoutIndex has not moved yet, so the ports reported to
            // the host still match the buses in use.
            if (! processor->setBusesLayout (buses))
                return false;

            layoutIndex = i;
            return true;
        }

        return false;
    }

    // There is a single port in each direction, so 0 is the only valid index. The answer follows
    // the chosen layout, and a host has to ask again after selecting another.
    bool ClapPlugin::getPort (uint32_t index, bool isInput, clap_audio_port_info_t& info) const noexcept
    {
        if (index != 0)
            return false;

        const auto& layout = portLayouts[layoutIndex];
        const auto count = isInput ? layout.inputs : layout.outputs;
        info = {};
        info.id = 0;
        // copyToUTF8 cuts a text that is too long and terminates it within the given size.
        juce::String (isInput ? "Input" : "Output").copyToUTF8 (info.name, sizeof (info.name));
        info.flags = CLAP_AUDIO_PORT_IS_MAIN;
        info.channel_count = count;
        info.port_type = count == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
        // Names the port on the other side that may share its buffers: both ports have the id 0.
        // With equal channel counts the host may thus pass the same pointers for both, the case in
        // which process skips the copy. Mono to stereo has no such pair.
        info.in_place_pair = layout.inputs == layout.outputs ? 0 : CLAP_INVALID_ID;
        return true;
    }

    //==============================================================================
    bool ClapPlugin::saveState (const clap_ostream_t& stream)
    {
        // The processor's own block, as the VST3 stores it; the host's modulation is not part of it.
        juce::MemoryBlock block;
        // The order matters: the block is first written with the parameters as they sound, then
        // corrected to their automated values.
        processor->getStateInformation (block);
        parameters->storeAutomatedValues (block);

        const auto* bytes = static_cast<const char*> (block.getData());
        uint64_t written = 0;

        // A stream may take fewer bytes than offered. If it takes 200 of 300, the next turn offers
        // the remaining 100 from offset 200. Zero counts as a failure too, as the loop would
        // otherwise never end.
        while (written < block.getSize())
        {
            const auto result = stream.write (&stream, bytes + written, block.getSize() - written);

            if (result <= 0)
                return false;

            written += (uint64_t) result;
        }

        return true;
    }

    bool ClapPlugin::loadState (const clap_istream_t& stream)
    {
        juce::MemoryBlock block;
        char buffer[4096];

        // The stream does not tell its length, so it is read until it returns 0. A read shorter
        // than the buffer is not the end, just a smaller piece.
        for (;;)
        {
            const auto result = stream.read (&stream, buffer, sizeof (buffer));

            if (result < 0)
                return false;

            if (result == 0)
                break;

            block.append (buffer, (size_t) result);

            // Tested after each piece, so the block can pass the limit by at most one buffer
            // before loading gives up. The limit of 1048576 bytes also keeps the casts to int
            // below in range.
            if ((int64_t) block.getSize() > largestState)
                return false;
        }

        // A block that the processor would not take changes nothing, and the host hears that it failed.
        if (readStateBlock (block.getData(), (int) block.getSize(), stateType) == nullptr)
            return false;

        parameters->loadState (block.getData(), (int) block.getSize());
        return true;
    }

    //==============================================================================
    const void* ClapPlugin::getExtension (const char* id) const noexcept
    {
        if (id == nullptr)
            return nullptr;

        // The tables are static because the host keeps the returned pointers. All instances share
        // them, so a callback has to find its own object through from (p).
        static const clap_plugin_audio_ports_t audioPorts {
            [] (const clap_plugin_t*, bool) -> uint32_t { return 1; },
            [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
            {
                return info != nullptr && from (p).getPort (index, isInput, *info);
            }
        };

        static const clap_plugin_audio_ports_config_t audioPortsConfig {
            [] (const clap_plugin_t*) -> uint32_t { return (uint32_t) portLayouts.size(); },
            [] (const clap_plugin_t*, uint32_t index, clap_audio_ports_config_t* config)
            {
                // The configurations come straight from portLayouts and do not depend on the
                // instance, so they can be listed without looking at the current choice.
                if (config == nullptr || index >= portLayouts.size())
                    return false;

                const auto& layout = portLayouts[index];
                *config = {};
                // The host passes this id, not the index, to the select callback, and selectLayout
                // searches for it.
                config->id = layout.id;
                juce::String (layout.name).copyToUTF8 (config->name, sizeof (config->name));
                config->input_port_count = 1;
                config->output_port_count = 1;
                config->has_main_input = true;
                config->main_input_channel_count = layout.inputs;
                config->main_input_port_type = layout.inputs == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
                config->has_main_output = true;
                config->main_output_channel_count = layout.outputs;
                config->main_output_port_type = layout.outputs == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
                return true;
            },
            [] (const clap_plugin_t* p, clap_id configId) { return from (p).selectLayout (configId); }
        };

        // Pointers that are turned into references are tested first, since the methods behind them
        // take references and could not tell that one was null.
        static const clap_plugin_params_t params {
            [] (const clap_plugin_t* p) { return from (p).parameters->count(); },
            [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
            {
                return info != nullptr && from (p).parameters->getInfo (index, *info);
            },
            [] (const clap_plugin_t* p, clap_id paramId, double* value)
            {
                return value != nullptr && from (p).parameters->getValue (paramId, *value);
            },
            [] (const clap_plugin_t* p, clap_id paramId, double value, char* text, uint32_t capacity)
            {
                return from (p).parameters->valueToText (paramId, value, text, capacity);
            },
            [] (const clap_plugin_t* p, clap_id paramId, const char* text, double* value)
            {
                return value != nullptr && from (p).parameters->textToValue (paramId, text, *value);
            },
            [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
            {
                from (p).flush (in, out);
            }
        };

        static const clap_plugin_state_t state {
            [] (const clap_plugin_t* p, const clap_ostream_t* stream) { return stream != nullptr && from (p).saveState (*stream); },
            [] (const clap_plugin_t* p, const clap_istream_t* stream) { return stream != nullptr && from (p).loadState (*stream); }
        };

        // Every context gets the same block: the state holds the five parameters and nothing tied to a place.
        static const clap_plugin_state_context_t stateContext {
            [] (const clap_plugin_t* p, const clap_ostream_t* stream, uint32_t) { return stream != nullptr && from (p).saveState (*stream); },
            [] (const clap_plugin_t* p, const clap_istream_t* stream, uint32_t) { return stream != nullptr && from (p).loadState (*stream); }
        };

        // Held at zero or above before the cast: a latency of -1 would otherwise reach the host as
        // 4294967295 samples.
        static const clap_plugin_latency_t latency {
            [] (const clap_plugin_t* p) { return (uint32_t) std::max (0, from (p).processor->getLatencySamples()); }
        };

        static const clap_plugin_tail_t tail {
            [] (const clap_plugin_t* p)
            {
                const auto& self = from (p);
                // CLAP wants the tail in samples: 0.5 seconds at 48000 Hz gives 24000. The rate is
                // the one given at the last activation.
                return (uint32_t) juce::roundToInt (self.processor->getTailLengthSeconds() * self.processor->getSampleRate());
            }
        };

        // The first callback denies a hard realtime requirement, which leaves the host free to
        // render offline; the second tells the processor which of the two modes is in use.
        static const clap_plugin_render_t render {
            [] (const clap_plugin_t*) { return false; },
            [] (const clap_plugin_t* p, clap_plugin_render_mode mode)
            {
                from (p).processor->setNonRealtime (mode == CLAP_RENDER_OFFLINE);
                return true;
            }
        };

        // Reports no note ports in either direction, in keeping with a render path that takes no
        // notes from the host's events.
        static const clap_plugin_note_ports_t notePorts {
            [] (const clap_plugin_t*, bool) -> uint32_t { return 0; },
            [] (const clap_plugin_t*, uint32_t, bool, clap_note_port_info_t*) { return false; }
        };

        // One page for a hardware controller: the five parameters in their order, three knobs left empty.
        static const clap_plugin_remote_controls_t remoteControls {
            [] (const clap_plugin_t*) -> uint32_t { return 1; },
            [] (const clap_plugin_t* p, uint32_t pageIndex, clap_remote_controls_page_t* page)
            {
                if (page == nullptr || pageIndex != 0)
                    return false;

                *page = {};
                juce::String ("Brivox").copyToUTF8 (page->section_name, sizeof (page->section_name));
                juce::String ("Dice").copyToUTF8 (page->page_name, sizeof (page->page_name));
                page->page_id = 1;
                // Clearing the page is not enough for the empty slots, as 0 could be read as a
                // parameter's id. The slots are marked invalid first, and the loop then overwrites
                // those that have a parameter.
                std::fill (std::begin (page->param_ids), std::end (page->param_ids), CLAP_INVALID_ID);
                const auto& pluginParameters = *from (p).parameters;

                // The bound is the smaller of the two counts, so more parameters than the page has
                // slots would not write past its array.
                for (uint32_t i = 0; i < std::min<uint32_t> (pluginParameters.count(), CLAP_REMOTE_CONTROLS_COUNT); ++i)
                {
                    clap_param_info_t info {};

                    if (pluginParameters.getInfo (i, info))
                        page->param_ids[i] = info.id;
                }

                return true;
            }
        };

        // The editor and the event loop it runs on are offered only where the host can drive that loop.
        static const clap_plugin_gui_t gui {
            [] (const clap_plugin_t* p, const char* api, bool isFloating)
            {
                return from (p).editor != nullptr && from (p).editor->isApiSupported (api, isFloating);
            },
            [] (const clap_plugin_t*, const char** api, bool* isFloating)
            {
                if (api == nullptr || isFloating == nullptr)
                    return false;

                *api = CLAP_WINDOW_API_X11;
                *isFloating = false;
                // The preferred form is an X11 window embedded in the host's own. Floating is not
                // offered, which is why the transient and title callbacks further down have
                // nothing to do.
                return true;
            },
            [] (const clap_plugin_t* p, const char* api, bool isFloating)
            {
                // The window system is tested again before creating, so an unsupported one fails
                // here without an editor being made.
                return from (p).editor != nullptr && from (p).editor->isApiSupported (api, isFloating) && from (p).editor->create();
            },
            [] (const clap_plugin_t* p) { if (from (p).editor != nullptr) from (p).editor->destroy(); },
            [] (const clap_plugin_t* p, double scale) { return from (p).editor != nullptr && from (p).editor->setScale (scale); },
            [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
            {
                return from (p).editor != nullptr && width != nullptr && height != nullptr && from (p).editor->getSize (*width, *height);
            },
            [] (const clap_plugin_t*) { return false; },
            [] (const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; },
            [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
            {
                return from (p).editor != nullptr && width != nullptr && height != nullptr && from (p).editor->getSize (*width, *height);
            },
            [] (const clap_plugin_t* p, uint32_t width, uint32_t height)
            {
                uint32_t ownWidth = 0, ownHeight = 0;
                // The editor has a fixed size: resizing is denied above, adjusting answers with
                // the editor's own size, and setting a size succeeds only if it equals that size
                // exactly.
                return from (p).editor != nullptr && from (p).editor->getSize (ownWidth, ownHeight) && width == ownWidth && height == ownHeight;
            },
            [] (const clap_plugin_t* p, const clap_window_t* window)
            {
                return from (p).editor != nullptr && window != nullptr && from (p).editor->setParent (*window);
            },
            [] (const clap_plugin_t*, const clap_window_t*) { return false; },
            [] (const clap_plugin_t*, const char*) {},
            [] (const clap_plugin_t* p) { return from (p).editor != nullptr && from (p).editor->show(); },
            [] (const clap_plugin_t* p) { return from (p).editor != nullptr && from (p).editor->hide(); }
        };

        // The host calls this when a descriptor it watches for the editor is ready. The flags are
        // dropped; the editor gets the descriptor alone.
        static const clap_plugin_posix_fd_support_t posixFdSupport {
            [] (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t) { if (from (p).editor != nullptr) from (p).editor->onFd (fd); }
        };

        static const clap_plugin_timer_support_t timerSupport {
            [] (const clap_plugin_t* p, clap_id timerId) { if (from (p).editor != nullptr) from (p).editor->onTimer (timerId); }
        };

        // Without an editor these three ids fall through to the table below, which does not hold
        // them, so the host gets null and treats them as unsupported.
        if (editor != nullptr)
        {
            if (std::strcmp (id, CLAP_EXT_GUI) == 0)
                return &gui;

            if (std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
                return &posixFdSupport;

            if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
                return &timerSupport;
        }

        // Remote controls appear under two ids with one table, so that hosts knowing the extension
        // by its earlier name find it as well.
        const std::pair<const char*, const void*> extensions[] {
            { CLAP_EXT_AUDIO_PORTS, &audioPorts },
            { CLAP_EXT_AUDIO_PORTS_CONFIG, &audioPortsConfig },
            { CLAP_EXT_PARAMS, &params },
            { CLAP_EXT_STATE, &state },
            { CLAP_EXT_STATE_CONTEXT, &stateContext },
            { CLAP_EXT_LATENCY, &latency },
            { CLAP_EXT_TAIL, &tail },
            { CLAP_EXT_RENDER, &render },
            { CLAP_EXT_NOTE_PORTS, &notePorts },
            { CLAP_EXT_REMOTE_CONTROLS, &remoteControls },
            { CLAP_EXT_REMOTE_CONTROLS_COMPAT, &remoteControls },
        };

        // Compares the text and not the pointers, as the host's copy of an id lies at another
        // address than ours.
        for (const auto& [name, extension] : extensions)
            if (std::strcmp (id, name) == 0)
                return extension;

        return nullptr;
    }
}
