#pragma once

#include <clap/clap.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace brivox
{
    /** The editor of a CLAP instance, embedded into the host's X11 window, and the framework's event loop on
        the host's main thread: the host watches the framework's descriptors (the X connection, the message
        queue) through posix-fd-support and calls back when one is ready, and a host timer (timer-support)
        drives the loop while the editor is open, for what the X connection already holds and the framework's
        timers. One instance of the loop serves every CLAP instance of the process, registered with the host
        of the first one alive. Main thread only. */
    class ClapEditor final
    {
    public:
        /** Whether the host can run the framework's event loop for us; without that no editor is offered. */
        static bool hostCanRunEventLoop (const clap_host_t& host) noexcept;

        /** Makes the host's main thread the framework's message thread and hands the host our descriptors. */
        ClapEditor (juce::AudioProcessor& processor, const clap_host_t& host);
        ~ClapEditor();

        void onFd (int fd) noexcept;
        void onTimer (clap_id timerId) noexcept;

        bool isApiSupported (const char* api, bool isFloating) const noexcept;
        bool create();
        void destroy();
        bool setScale (double scale);
        /** The editor's size in physical pixels, as X11 windows are measured. */
        bool getSize (uint32_t& width, uint32_t& height) const noexcept;
        bool setParent (const clap_window_t& window);
        bool show();
        bool hide();

    private:
        class Holder;
        class EventLoop;

        juce::AudioProcessor& processor;
        const clap_host_t& host;
        const clap_host_timer_support_t* timerSupport = nullptr;
        juce::SharedResourcePointer<EventLoop> eventLoop;
        std::unique_ptr<Holder> holder;
        clap_id timerId = CLAP_INVALID_ID;
        double scale = 1.0;

        JUCE_DECLARE_NON_COPYABLE (ClapEditor)
    };
}
