/*
 * Runs a CLAP plug-in in process for tests: it loads the module, creates instances and plays the
 * host's side of the C interface. Calls from the plug-in come back through function tables without
 * captures, which find their Instance in host_data and record there what was asked for:
 * descriptors, timers, flush requests, rescans. Test events go in through InputEvents, and what
 * the plug-in emits is gathered by OutputEvents in the instance's list until takeSent empties it.
 * An instance is activated before process, and deactivated before it is destroyed. Registered
 * descriptors and timers are served while runEventLoop runs.
 */
#include "ClapHost.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <utility>

// Leaves factory null if a step fails, which create then answers with an empty pointer, so a
// module that cannot be loaded shows up there and not as an exception here.
ClapHost::ClapHost (const std::string& modulePath)
{
    // RTLD_NOW makes an unresolved symbol fail here instead of at its first call, and RTLD_LOCAL
    // keeps the module's symbols from serving libraries loaded later.
    library = dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        return;

    entry = static_cast<const clap_plugin_entry_t*> (dlsym (library, "clap_entry"));

    // The order matters: the version is checked before init, because the rest of the entry's
    // layout can be relied on only when the versions are compatible.
    if (entry == nullptr || ! clap_version_is_compatible (entry->clap_version) || ! entry->init (modulePath.c_str()))
    {
        // A null entry tells the destructor that there was no successful init for deinit to match.
        entry = nullptr;
        return;
    }

    factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
}

// Instances have to be gone by now, since CLAP allows no call into a plug-in after deinit.
ClapHost::~ClapHost()
{
    if (entry != nullptr)
        entry->deinit();

    // The module stays loaded: the framework inside it keeps process-wide singletons and threads that a host
    // of ours, which loads it once, never needs to see go.
}

// Returns an empty pointer if the module gave no factory, does not know the id, or the plug-in's
// init fails.
std::unique_ptr<ClapHost::Instance> ClapHost::create (const char* pluginId, Offers offers)
{
    if (factory == nullptr)
        return {};

    // The instance lives on the heap because the plug-in is given the address of its host member,
    // and host_data points back at the instance: neither may move while the plug-in exists.
    auto instance = std::unique_ptr<Instance> (new Instance());
    // Set before init, during which a plug-in may already ask for the host's extensions.
    instance->offers = offers;
    instance->host.clap_version = CLAP_VERSION;
    instance->host.host_data = instance.get();
    instance->host.name = "Brivox test host";
    instance->host.vendor = "Quenloft";
    instance->host.url = "";
    instance->host.version = "1.0";
    instance->host.get_extension = [] (const clap_host_t* h, const char* id) { return Instance::from (h).hostExtension (id); };
    instance->host.request_restart = [] (const clap_host_t*) {};
    instance->host.request_process = [] (const clap_host_t*) {};
    instance->host.request_callback = [] (const clap_host_t*) {};

    instance->clapPlugin = factory->create_plugin (factory, &instance->host, pluginId);

    if (instance->clapPlugin == nullptr)
        return {};

    if (! instance->clapPlugin->init (instance->clapPlugin))
    {
        // A plug-in whose init failed must still be destroyed. The pointer is then cleared so that
        // the instance's destructor does not deactivate and destroy it a second time.
        instance->clapPlugin->destroy (instance->clapPlugin);
        instance->clapPlugin = nullptr;
        return {};
    }

    return instance;
}

//==============================================================================
ClapHost::Instance::~Instance()
{
    if (clapPlugin == nullptr)
        return;

    // CLAP requires a plug-in to be inactive when it is destroyed; this does nothing if it already
    // is.
    deactivate();
    clapPlugin->destroy (clapPlugin);
}

ClapHost::Instance& ClapHost::Instance::from (const clap_host_t* h) noexcept
{
    return *static_cast<Instance*> (h->host_data);
}

// The tables are static because a plug-in may keep the pointers it gets. All instances share them,
// so each callback that needs state gets it through from (h).
const void* ClapHost::Instance::hostExtension (const char* id) const noexcept
{
    // The audio thread is whichever thread is inside process. Between blocks audioThread holds the
    // default id, which equals no running thread, so the second check is then false everywhere.
    static const clap_host_thread_check_t threadCheck {
        [] (const clap_host_t* h) { return std::this_thread::get_id() == from (h).mainThread; },
        [] (const clap_host_t* h) { return std::this_thread::get_id() == from (h).audioThread; }
    };

    static const clap_host_params_t params {
        [] (const clap_host_t* h, clap_param_rescan_flags flags)
        {
            // The flags are a bit set: a rescan of values and texts together counts once, a rescan
            // of texts alone not at all.
            if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0)
                ++from (h).valueRescans;
        },
        [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
        [] (const clap_host_t* h) { ++from (h).flushRequests; }
    };

    static const clap_host_state_t state { [] (const clap_host_t*) {} };
    static const clap_host_latency_t latency { [] (const clap_host_t*) {} };
    static const clap_host_tail_t tail { [] (const clap_host_t*) {} };

    static const clap_host_posix_fd_support_t posixFd {
        [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
        {
            auto& self = from (h);

            // A descriptor can be registered once; a second try is refused and leaves the first
            // flags in place, as changing them is the next callback's task.
            if (self.registeredFds.count (fd) != 0)
                return false;

            self.registeredFds[fd] = flags;
            return true;
        },
        [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
        {
            auto& self = from (h);
            const auto it = self.registeredFds.find (fd);

            if (it == self.registeredFds.end())
                return false;

            it->second = flags;
            return true;
        },
        [] (const clap_host_t* h, int fd) { return from (h).registeredFds.erase (fd) == 1; }
    };

    static const clap_host_timer_support_t timerSupport {
        [] (const clap_host_t* h, uint32_t periodMs, clap_id* timerId)
        {
            if (timerId == nullptr)
                return false;

            auto& self = from (h);
            *timerId = self.nextTimerId++;
            // Only the period is stored here. runEventLoop works out the due time when it first
            // sees the timer, so time that passes outside the loop does not count.
            self.timers[*timerId] = periodMs;
            return true;
        },
        [] (const clap_host_t* h, clap_id timerId) { return from (h).timers.erase (timerId) == 1; }
    };

    // Copied into a string so that the comparisons below go by text and not by address, and so
    // that a null id is not read.
    const std::string name (id != nullptr ? id : "");

    if (name == CLAP_EXT_THREAD_CHECK) return &threadCheck;
    if (name == CLAP_EXT_STATE) return &state;
    if (name == CLAP_EXT_LATENCY) return &latency;
    if (name == CLAP_EXT_TAIL) return &tail;
    // An extension that is not offered gets the same null answer as an unknown one, which lets a
    // test see how the plug-in behaves in a host without it.
    if (name == CLAP_EXT_PARAMS) return offers.params ? &params : nullptr;
    if (name == CLAP_EXT_POSIX_FD_SUPPORT) return offers.eventLoop ? &posixFd : nullptr;
    if (name == CLAP_EXT_TIMER_SUPPORT) return offers.eventLoop ? &timerSupport : nullptr;
    return nullptr;
}

// Can be called again to change the rate or block size: an active plug-in is first stopped, since
// CLAP sets both only on activation. Blocks may then hold from 1 to maxFrames frames.
bool ClapHost::Instance::activate (double sampleRate, uint32_t maxFrames)
{
    deactivate();
    activated = clapPlugin->activate (clapPlugin, sampleRate, 1, maxFrames);

    if (activated)
        clapPlugin->start_processing (clapPlugin);

    return activated;
}

void ClapHost::Instance::deactivate()
{
    if (! activated)
        return;

    // The reverse of activate: processing stops before the plug-in is deactivated.
    clapPlugin->stop_processing (clapPlugin);
    clapPlugin->deactivate (clapPlugin);
    activated = false;
}

namespace
{
    /** A host's list of input events, each stored whole. */
    struct InputEvents
    {
        // Events keep the order they are given in, without sorting, so the caller must list them
        // by rising time, as CLAP expects.
        explicit InputEvents (const std::vector<ClapHost::Event>& events)
        {
            for (const auto& e : events)
            {
                Stored stored {};

                if (e.kind == ClapHost::Event::Kind::value)
                {
                    stored.value.header = { sizeof (clap_event_param_value_t), e.time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                    stored.value.param_id = e.paramId;
                    // In CLAP -1 matches any note, port, channel or key, so the change applies to
                    // the parameter as a whole.
                    stored.value.note_id = -1;
                    stored.value.port_index = -1;
                    stored.value.channel = -1;
                    stored.value.key = -1;
                    stored.value.value = e.value;
                }
                else if (e.kind == ClapHost::Event::Kind::modulation)
                {
                    stored.modulation.header = { sizeof (clap_event_param_mod_t), e.time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0 };
                    stored.modulation.param_id = e.paramId;
                    stored.modulation.note_id = -1;
                    stored.modulation.port_index = -1;
                    stored.modulation.channel = -1;
                    stored.modulation.key = -1;
                    stored.modulation.amount = e.value;
                }
                else
                {
                    const auto type = e.kind == ClapHost::Event::Kind::gestureBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
                    stored.gesture.header = { sizeof (clap_event_param_gesture_t), e.time, CLAP_CORE_EVENT_SPACE_ID, (uint16_t) type, 0 };
                    stored.gesture.param_id = e.paramId;
                }

                storage.push_back (stored);
            }

            // The list points back at this object, so it must stay where it was built until the
            // plug-in's call returns.
            list.ctx = this;
            list.size = [] (const clap_input_events_t* l) { return (uint32_t) static_cast<InputEvents*> (l->ctx)->storage.size(); };
            list.get = [] (const clap_input_events_t* l, uint32_t index) -> const clap_event_header_t*
            {
                auto& self = *static_cast<InputEvents*> (l->ctx);
                return index < self.storage.size() ? &self.storage[index].header : nullptr;
            };
        }

        // Every member begins with the event header, so the header's address serves for any kind
        // of event, and the plug-in casts it to the full type by the header's type field.
        union Stored
        {
            clap_event_header_t header;
            clap_event_param_value_t value;
            clap_event_param_mod_t modulation;
            clap_event_param_gesture_t gesture;
        };

        std::vector<Stored> storage;
        clap_input_events_t list {};
    };

    // Takes what the plug-in emits during a process or flush call and appends it to the instance's
    // list, so events from several calls add up in order.
    struct OutputEvents
    {
        explicit OutputEvents (std::vector<ClapHost::Sent>& sentTo) : sent (sentTo)
        {
            list.ctx = this;
            list.try_push = [] (const clap_output_events_t* l, const clap_event_header_t* header)
            {
                // The header is valid only during this call, so the fields are copied out. Kinds
                // other than values and gestures are recorded by type alone, and none is refused.
                auto& self = *static_cast<OutputEvents*> (l->ctx);
                ClapHost::Sent s;
                s.type = header->type;

                if (header->type == CLAP_EVENT_PARAM_VALUE)
                {
                    const auto* event = reinterpret_cast<const clap_event_param_value_t*> (header);
                    s.paramId = event->param_id;
                    s.value = event->value;
                }
                else if (header->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || header->type == CLAP_EVENT_PARAM_GESTURE_END)
                {
                    s.paramId = reinterpret_cast<const clap_event_param_gesture_t*> (header)->param_id;
                }

                self.sent.push_back (s);
                return true;
            };
        }

        std::vector<ClapHost::Sent>& sent;
        clap_output_events_t list {};
    };
}

// With no inputs the plug-in is told of no input port, while one output port is always passed. The
// vectors are taken by value because CLAP wants a non-const array of channel pointers.
clap_process_status ClapHost::Instance::process (std::vector<float*> inputs, std::vector<float*> outputs, uint32_t numFrames,
                                                 const std::vector<Event>& events, std::optional<double> tempo)
{
    // Marks the caller as the audio thread for the length of the call. A test may process on its
    // main thread, and both thread checks then answer true.
    audioThread = std::this_thread::get_id();

    clap_audio_buffer_t input {}, output {};
    input.data32 = inputs.data();
    input.channel_count = (uint32_t) inputs.size();
    output.data32 = outputs.data();
    output.channel_count = (uint32_t) outputs.size();

    InputEvents in (events);
    OutputEvents out (sent);

    clap_event_transport_t transport {};
    transport.header = { sizeof (transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };

    if (tempo.has_value())
    {
        transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
        transport.tempo = *tempo;
    }

    clap_process_t p {};
    // -1 says that no steady sample clock is available.
    p.steady_time = -1;
    p.frames_count = numFrames;
    // Without a tempo the plug-in gets no transport at all, which in CLAP means a free-running
    // host, not a stopped one.
    p.transport = tempo.has_value() ? &transport : nullptr;
    p.audio_inputs = &input;
    p.audio_outputs = &output;
    p.audio_inputs_count = inputs.empty() ? 0 : 1;
    p.audio_outputs_count = 1;
    p.in_events = &in.list;
    p.out_events = &out.list;

    // The hooks enclose the plug-in's call closely: the event lists and buffers above are built
    // before the first one runs.
    if (beforeProcess)
        beforeProcess();

    const auto status = clapPlugin->process (clapPlugin, &p);

    if (afterProcess)
        afterProcess();

    audioThread = {};
    return status;
}

// Passes parameter events without audio. audioThread is left alone, so the thread check does not
// take the caller for the audio thread.
void ClapHost::Instance::flush (const std::vector<Event>& events)
{
    const auto* params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);

    if (params == nullptr)
        return;

    InputEvents in (events);
    OutputEvents out (sent);
    params->flush (clapPlugin, &in.list, &out.list);
}

std::vector<ClapHost::Sent> ClapHost::Instance::takeSent()
{
    return std::exchange (sent, {});
}

std::optional<double> ClapHost::Instance::value (clap_id id) const
{
    double v = 0.0;
    const auto* params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    return params != nullptr && params->get_value (clapPlugin, id, &v) ? std::optional<double> (v) : std::nullopt;
}

// A failed conversion and a missing extension both give an empty string.
std::string ClapHost::Instance::text (clap_id id, double v) const
{
    char buffer[256] {};
    const auto* params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    return params != nullptr && params->value_to_text (clapPlugin, id, v, buffer, sizeof (buffer)) ? std::string (buffer) : std::string();
}

std::optional<double> ClapHost::Instance::valueForText (clap_id id, const std::string& t) const
{
    double v = 0.0;
    const auto* params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    return params != nullptr && params->text_to_value (clapPlugin, id, t.c_str(), &v) ? std::optional<double> (v) : std::nullopt;
}

// Looks for an exact match of the whole name; if two parameters share it, the one with the lower
// index wins.
std::optional<clap_id> ClapHost::Instance::idOf (const std::string& name) const
{
    const auto* params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);

    if (params == nullptr)
        return {};

    for (uint32_t i = 0; i < params->count (clapPlugin); ++i)
    {
        clap_param_info_t info {};

        if (params->get_info (clapPlugin, i, &info) && name == info.name)
            return info.id;
    }

    return {};
}

std::optional<std::vector<uint8_t>> ClapHost::Instance::saveState() const
{
    const auto* state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);

    if (state == nullptr)
        return {};

    std::vector<uint8_t> bytes;
    clap_ostream_t stream {};
    stream.ctx = &bytes;
    // A few bytes at a time, as a host's stream may take them.
    stream.write = [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t
    {
        auto& out = *static_cast<std::vector<uint8_t>*> (s->ctx);
        // At most 7 bytes are taken per call, so a plug-in has to go on writing from where the
        // count says: 20 bytes need three calls, taking 7, 7 and 6.
        const auto taken = std::min<uint64_t> (size, 7);
        out.insert (out.end(), static_cast<const uint8_t*> (buffer), static_cast<const uint8_t*> (buffer) + taken);
        return (int64_t) taken;
    };

    if (! state->save (clapPlugin, &stream))
        return {};

    return bytes;
}

bool ClapHost::Instance::loadState (const std::vector<uint8_t>& bytes) const
{
    const auto* state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);

    if (state == nullptr)
        return false;

    struct Reader { const std::vector<uint8_t>& bytes; size_t position = 0; } reader { bytes };
    clap_istream_t stream {};
    stream.ctx = &reader;
    stream.read = [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
    {
        auto& r = *static_cast<Reader*> (s->ctx);
        // At most 5 bytes per call: a state of 12 bytes arrives as 5, 5 and 2, then 0 marks the
        // end. The position never passes the size, so the subtraction cannot wrap.
        const auto taken = std::min<uint64_t> ({ size, 5, (uint64_t) (r.bytes.size() - r.position) });

        if (taken == 0)
            return 0;

        std::memcpy (buffer, r.bytes.data() + r.position, (size_t) taken);
        r.position += (size_t) taken;
        return (int64_t) taken;
    };

    return state->load (clapPlugin, &stream);
}

// Serves descriptors and timers on the calling thread for about this long, and returns the number
// of descriptor calls, then of timer calls.
std::pair<int, int> ClapHost::Instance::runEventLoop (int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds (milliseconds);
    // Due times last for one run: a timer that already exists first fires a full period after the
    // run begins.
    std::map<clap_id, Clock::time_point> due;
    int fdCalls = 0, timerCalls = 0;
    const auto* fdExtension = extension<clap_plugin_posix_fd_support_t> (CLAP_EXT_POSIX_FD_SUPPORT);
    const auto* timerExtension = extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);

    while (Clock::now() < end)
    {
        const auto now = Clock::now();

        for (const auto& [id, period] : timers)
            if (due.count (id) == 0)
                due[id] = now + std::chrono::milliseconds (period);

        // Rebuilt on each pass, since callbacks may register, change or drop descriptors. Being a
        // copy, it also stays valid while they do so in the loop below.
        std::vector<pollfd> fds;

        for (const auto& [fd, flags] : registeredFds)
            fds.push_back ({ fd, (short) (((flags & CLAP_POSIX_FD_READ) != 0 ? POLLIN : 0) | ((flags & CLAP_POSIX_FD_WRITE) != 0 ? POLLOUT : 0)), 0 });

        // The wait ends at the nearest due time or at the end of the run: with 100 ms left and a
        // timer due in 16, it is 16. It is kept from going below zero because poll takes a
        // negative timeout as waiting without limit.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds> (end - now).count();

        for (const auto& [id, when] : due)
            wait = std::min<long long> (wait, std::max<long long> (0, std::chrono::duration_cast<std::chrono::milliseconds> (when - now).count()));

        ::poll (fds.data(), (nfds_t) fds.size(), (int) std::max<long long> (wait, 0));

        for (const auto& p : fds)
        {
            // An earlier callback in this pass may have unregistered the descriptor, so it is
            // looked up again. poll reports errors and hang-ups even when they were not asked for,
            // and they are passed on as the error flag.
            if ((p.revents & (POLLIN | POLLOUT | POLLERR | POLLHUP)) != 0 && fdExtension != nullptr && registeredFds.count (p.fd) != 0)
            {
                const clap_posix_fd_flags_t flags = ((p.revents & POLLIN) != 0 ? CLAP_POSIX_FD_READ : 0)
                                                    | ((p.revents & POLLOUT) != 0 ? CLAP_POSIX_FD_WRITE : 0)
                                                    | ((p.revents & (POLLERR | POLLHUP)) != 0 ? CLAP_POSIX_FD_ERROR : 0);
                fdExtension->on_fd (clapPlugin, p.fd, flags);
                ++fdCalls;
            }
        }

        const auto after = Clock::now();

        // Goes through the due times and not through timers, which on_timer may change by
        // registering or ending timers. A timer added meanwhile gets its due time on the next
        // pass.
        for (auto it = due.begin(); it != due.end();)
        {
            if (timers.count (it->first) == 0)
            {
                it = due.erase (it);
                continue;
            }

            if (after >= it->second && timerExtension != nullptr)
            {
                timerExtension->on_timer (clapPlugin, it->first);
                ++timerCalls;
                const auto timer = timers.find (it->first);   // the call may have ended it

                if (timer == timers.end())
                {
                    it = due.erase (it);
                    continue;
                }

                // Counted from now and not from the missed due time, so late ticks do not pile up:
                // a 10 ms timer served at 25 ms fires once and is next due at 35.
                it->second = after + std::chrono::milliseconds (timer->second);
            }

            ++it;
        }
    }

    return { fdCalls, timerCalls };
}
