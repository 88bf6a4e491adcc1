// The CLAP wrapper's parameters (Source/plugin/clap/ClapParameters) over the processor built into this program:
// what the editor does to a parameter reaches the host as a gesture's begin, value and end.

#include "plugin/BrivoxProcessor.h"
#include "plugin/clap/ClapParameters.h"

#include <gtest/gtest.h>

#include <vector>

using namespace brivox;

namespace
{
    // A CLAP host that keeps what it is told. Its callbacks are plain function pointers, so they
    // find this object again through host_data and ctx, both set to this in the constructor. A
    // copy would still point at the original, so use it where it was built.
    struct RecordingHost
    {
        RecordingHost()
        {
            host.clap_version = CLAP_VERSION;
            host.host_data = this;
            host.name = "recording host";
            host.vendor = "";
            host.url = "";
            host.version = "1";
            host.get_extension = [] (const clap_host_t* h, const char* id) -> const void*
            {
                // One static table serves each recorder: the flush callback counts on whichever
                // object the host_data of the host it is given points to.
                static const clap_host_params_t params {
                    [] (const clap_host_t*, clap_param_rescan_flags) {},
                    [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
                    [] (const clap_host_t* hh) { ++static_cast<RecordingHost*> (hh->host_data)->flushRequests; }
                };

                juce::ignoreUnused (h);
                return std::strcmp (id, CLAP_EXT_PARAMS) == 0 ? &params : nullptr;
            };
            host.request_restart = [] (const clap_host_t*) {};
            host.request_process = [] (const clap_host_t*) {};
            host.request_callback = [] (const clap_host_t*) {};

            out.ctx = this;
            out.try_push = [] (const clap_output_events_t* list, const clap_event_header_t* header)
            {
                auto& self = *static_cast<RecordingHost*> (list->ctx);
                double value = 0.0;

                // A gesture event carries no value, so its record keeps 0.0.
                if (header->type == CLAP_EVENT_PARAM_VALUE)
                    value = reinterpret_cast<const clap_event_param_value_t*> (header)->value;

                // The id sits in a different struct for each kind of event. Whatever is not a
                // value is read as a gesture, so only those two kinds may be pushed here.
                const auto id = header->type == CLAP_EVENT_PARAM_VALUE ? reinterpret_cast<const clap_event_param_value_t*> (header)->param_id
                                                                       : reinterpret_cast<const clap_event_param_gesture_t*> (header)->param_id;
                self.events.push_back ({ header->type, id, value });
                // The vector grows as needed, so the sender is not told that the queue is full.
                return true;
            };
        }

        struct Received
        {
            uint16_t type;
            clap_id id;
            double value;
        };

        clap_host_t host {};
        clap_output_events_t out {};
        std::vector<Received> events;
        int flushRequests = 0;
    };
}

TEST (ClapParameters, TheEditorsGesturesReachTheHostAsBeginValueEnd)
{
    BrivoxProcessor processor;
    RecordingHost recording;
    ClapParameters parameters (processor, recording.host);

    // What the editor's WILD knob does: a gesture around a change, on the message thread.
    auto* wild = processor.parameters.getParameter ("wild");
    wild->beginChangeGesture();
    wild->setValueNotifyingHost (0.8f);
    wild->endChangeGesture();
    // Checked before sendEditorChanges runs, so the request must come from the edit itself.
    EXPECT_GT (recording.flushRequests, 0) << "the host is asked to flush, whether or not it is processing";

    // ROLL and BACK set the roll inside a gesture of their own.
    processor.setRoll (1179);

    parameters.sendEditorChanges (recording.out);
    const auto wildId = ClapParameters::idFor ("wild"), rollId = ClapParameters::idFor ("roll");
    // Three events for each parameter, WILD's before ROLL's as the changes were made. This is an
    // ASSERT because the indexing below needs all six.
    ASSERT_EQ (recording.events.size(), 6u);
    EXPECT_EQ (recording.events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (recording.events[1].type, CLAP_EVENT_PARAM_VALUE);
    // 0.8f widened to double is about 0.800000012, so this needs a tolerance; 1179 is exact in
    // both types and is compared for equality below.
    EXPECT_NEAR (recording.events[1].value, 0.8, 1.0e-6);
    EXPECT_EQ (recording.events[2].type, CLAP_EVENT_PARAM_GESTURE_END);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (recording.events[(size_t) i].id, wildId);

    EXPECT_EQ (recording.events[4].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ (recording.events[4].value, 1179.0);

    for (int i = 3; i < 6; ++i)
        EXPECT_EQ (recording.events[(size_t) i].id, rollId);

    double value = 0.0;
    ASSERT_TRUE (parameters.getValue (rollId, value));
    EXPECT_EQ (value, 1179.0);

    // Sent once; a change that the host made itself is not sent back.
    recording.events.clear();
    parameters.sendEditorChanges (recording.out);
    EXPECT_TRUE (recording.events.empty());

    clap_event_param_value_t fromHost {};
    // The fields are size, time, space, type and flags: a core parameter value at frame 0 with no
    // flags set.
    fromHost.header = { sizeof (fromHost), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    fromHost.param_id = wildId;
    fromHost.value = 0.1;
    EXPECT_TRUE (parameters.applyEvent (fromHost.header));
    // The parameter has now changed in the processor, as the last check shows, yet nothing may be
    // queued for the host.
    parameters.sendEditorChanges (recording.out);
    EXPECT_TRUE (recording.events.empty());
    EXPECT_NEAR (processor.getWild(), 0.1f, 1.0e-6f);
}
