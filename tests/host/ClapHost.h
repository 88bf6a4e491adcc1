#pragma once

#include <clap/clap.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

/** A small CLAP host for the tests, written against the SDK's headers alone: it loads a module, makes
    instances with a host of their own (thread-check, params, state, latency, tail, posix-fd-support and
    timer-support, each of which can be left out), and drives them as a host does. */
class ClapHost
{
public:
    explicit ClapHost (const std::string& modulePath);
    ~ClapHost();

    ClapHost (const ClapHost&) = delete;
    ClapHost& operator= (const ClapHost&) = delete;

    bool isLoaded() const noexcept { return factory != nullptr; }
    const clap_plugin_entry_t* getEntry() const noexcept { return entry; }
    const clap_plugin_factory_t* getFactory() const noexcept { return factory; }

    /** What the host offers an instance besides the core. */
    struct Offers
    {
        bool eventLoop = true;   // posix-fd-support and timer-support
        bool params = true;
    };

    /** A parameter change, modulation or transport for one block, at a sample of it. */
    struct Event
    {
        enum class Kind { value, modulation, gestureBegin, gestureEnd };
        Kind kind = Kind::value;
        uint32_t time = 0;
        clap_id paramId = CLAP_INVALID_ID;
        double value = 0.0;
    };

    /** What the plug-in sent the host in its output events. */
    struct Sent
    {
        uint16_t type = 0;
        clap_id paramId = CLAP_INVALID_ID;
        double value = 0.0;
    };

    class Instance
    {
    public:
        ~Instance();

        Instance (const Instance&) = delete;
        Instance& operator= (const Instance&) = delete;

        const clap_plugin_t& plugin() const noexcept { return *clapPlugin; }

        template <typename Extension>
        const Extension* extension (const char* id) const noexcept
        {
            return static_cast<const Extension*> (clapPlugin->get_extension (clapPlugin, id));
        }

        bool activate (double sampleRate, uint32_t maxFrames);
        void deactivate();

        /** Processes numFrames of the channels in place (the host's buffers are the same for input and output,
            as hosts often do), with the events of this block and the tempo (none: no transport). */
        clap_process_status process (std::vector<float*> inputs, std::vector<float*> outputs, uint32_t numFrames,
                                     const std::vector<Event>& events = {}, std::optional<double> tempo = std::nullopt);

        /** params->flush with these events, as a host does while the plug-in is not processing. */
        void flush (const std::vector<Event>& events = {});

        /** Everything the plug-in sent in its output events, in order, since the last call. */
        std::vector<Sent> takeSent();

        std::optional<double> value (clap_id id) const;
        std::string text (clap_id id, double value) const;
        std::optional<double> valueForText (clap_id id, const std::string& text) const;
        std::optional<clap_id> idOf (const std::string& name) const;

        std::optional<std::vector<uint8_t>> saveState() const;
        bool loadState (const std::vector<uint8_t>& bytes) const;

        /** Called on the processing thread right before and after the plug-in's process (for the real-time watch). */
        std::function<void()> beforeProcess, afterProcess;

        // What the plug-in asked of the host.
        int flushRequests = 0, valueRescans = 0;
        std::map<int, clap_posix_fd_flags_t> registeredFds;
        std::map<clap_id, uint32_t> timers;   // id to period in ms

        /** Runs the host's event loop on this (the main) thread for a while: polls the registered descriptors
            and calls on_fd for those that are ready, and on_timer for the timers that are due. Returns how many
            callbacks it made of each kind. */
        std::pair<int, int> runEventLoop (int milliseconds);

    private:
        friend class ClapHost;
        Instance() = default;

        static Instance& from (const clap_host_t* host) noexcept;
        const void* hostExtension (const char* id) const noexcept;

        clap_host_t host {};
        Offers offers;
        const clap_plugin_t* clapPlugin = nullptr;
        std::thread::id mainThread = std::this_thread::get_id();
        std::thread::id audioThread {};
        bool activated = false;
        clap_id nextTimerId = 1;
        std::vector<Sent> sent;
    };

    /** Creates and initialises an instance of the plug-in with this id, or nothing. */
    std::unique_ptr<Instance> create (const char* pluginId, Offers offers);
    std::unique_ptr<Instance> create (const char* pluginId) { return create (pluginId, Offers()); }

private:
    void* library = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
};
