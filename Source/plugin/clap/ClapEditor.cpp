/*
 * Runs the processor's editor inside a window of the host, and JUCE's event loop on calls from the
 * host. Constructing a ClapEditor attaches its host to the shared EventLoop, which registers
 * JUCE's descriptors there; onFd() and onTimer() then dispatch what is waiting on them. The window
 * has a shorter life of its own: create() builds the Holder and starts the timer, setParent()
 * embeds it, show() makes it visible and destroy() ends it. The scale is kept outside the Holder,
 * so it can be set before create() and outlasts destroy().
 */
#include "plugin/clap/ClapEditor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
 // The framework's own VST3 wrapper hands a host the same descriptors through these.
 #include <juce_events/native/juce_EventLoopInternal_linux.h>
#endif

namespace brivox
{
    namespace
    {
        // The editor draws up to 30 frames a second; the loop is driven a little faster than that.
        constexpr uint32_t timerPeriodMs = 15;

        // The host returns an untyped pointer, so Extension must be the struct that belongs to id.
        // The result is null where the host lacks the extension.
        template <typename Extension>
        const Extension* hostExtension (const clap_host_t& host, const char* id) noexcept
        {
            return static_cast<const Extension*> (host.get_extension (&host, id));
        }
    }

    //==============================================================================
    /** Holds the editor at the host's scale: the editor keeps its own size, drawn through a transform. */
    class ClapEditor::Holder final : public juce::Component
    {
    public:
        explicit Holder (juce::AudioProcessor& processor)
            : editor (processor.createEditorIfNeeded())
        {
            setOpaque (true);

            if (editor != nullptr)
            {
                addAndMakeVisible (*editor);
                setScale (1.0);
            }
        }

        ~Holder() override
        {
            // The processor forgets the editor as it goes.
            if (editor != nullptr)
                delete editor.getComponent();
        }

        bool hasEditor() const noexcept { return editor != nullptr; }

        // Each call replaces the earlier transform. getBoundsInParent() includes it, so the holder
        // takes the scaled size: an 800 by 600 editor at 1.5 makes a holder of 1200 by 900.
        void setScale (double scale)
        {
            if (editor == nullptr)
                return;

            editor->setTransform (juce::AffineTransform::scale ((float) scale));
            const auto bounds = editor->getBoundsInParent();
            setSize (bounds.getRight(), bounds.getBottom());
        }

    private:
        // Becomes null by itself if the editor is deleted elsewhere, so the destructor cannot
        // delete it twice.
        juce::Component::SafePointer<juce::AudioProcessorEditor> editor;
    };

    //==============================================================================
   #if JUCE_LINUX || JUCE_BSD
    /** The framework's descriptors, registered with one host for the whole process. */
    class ClapEditor::EventLoop final : private juce::LinuxEventLoopInternal::Listener
    {
    public:
        EventLoop() { juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this); }

        ~EventLoop() override
        {
            // Each ClapEditor detaches its host in its destructor before it lets go of the shared
            // loop, so none is left here.
            jassert (hosts.empty());
            juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
        }

        // Adds one entry per instance, even if two instances share a host pointer. detach()
        // removes one entry, so a host stays listed until its last instance goes.
        void attach (const clap_host_t& host)
        {
            hosts.push_back (&host);
            refresh();
        }

        void detach (const clap_host_t& host)
        {
            const auto it = std::find (hosts.begin(), hosts.end(), &host);

            if (it != hosts.end())
                hosts.erase (it);

            // The leaving host must still be valid here: if it holds the registrations, refresh()
            // calls it to unregister them before moving on to the next host.
            refresh();
        }

    private:
        void fdCallbacksChanged() override { refresh(); }

        /** Registers every descriptor with the first host still attached (the last one's registrations go
            with it), and keeps that host's list up to date as the framework opens and closes descriptors. */
        void refresh()
        {
            const auto* wanted = hosts.empty() ? nullptr : hosts.front();

            if (wanted != registeredWith)
            {
                if (registeredWith != nullptr)
                    if (const auto* fdSupport = hostExtension<clap_host_posix_fd_support_t> (*registeredWith, CLAP_EXT_POSIX_FD_SUPPORT))
                        for (const int fd : registeredFds)
                            fdSupport->unregister_fd (registeredWith, fd);

                registeredFds.clear();
                registeredWith = wanted;
            }

            if (registeredWith == nullptr)
                return;

            const auto* fdSupport = hostExtension<clap_host_posix_fd_support_t> (*registeredWith, CLAP_EXT_POSIX_FD_SUPPORT);

            if (fdSupport == nullptr)
                return;

            const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();

            // With 5 and 6 registered and 5 and 7 now open, 6 is unregistered, 5 is left alone, 7
            // is registered, and the new list is 5 and 7.
            for (const int fd : registeredFds)
                if (std::find (fds.begin(), fds.end(), fd) == fds.end())
                    fdSupport->unregister_fd (registeredWith, fd);

            std::vector<int> nowRegistered;

            for (const int fd : fds)
            {
                const bool known = std::find (registeredFds.begin(), registeredFds.end(), fd) != registeredFds.end();

                // A descriptor the host refuses is not recorded, so the next refresh() offers it
                // again and it is not unregistered by mistake.
                if (known || fdSupport->register_fd (registeredWith, fd, CLAP_POSIX_FD_READ))
                    nowRegistered.push_back (fd);
            }

            registeredFds = std::move (nowRegistered);
        }

        std::vector<const clap_host_t*> hosts;   // of the CLAP instances alive, oldest first
        const clap_host_t* registeredWith = nullptr;
        std::vector<int> registeredFds;
    };
   #else
    class ClapEditor::EventLoop final
    {
    public:
        void attach (const clap_host_t&) {}
        void detach (const clap_host_t&) {}
    };
   #endif

    //==============================================================================
    bool ClapEditor::hostCanRunEventLoop (const clap_host_t& host) noexcept
    {
       #if JUCE_LINUX || JUCE_BSD
        const auto* fdSupport = hostExtension<clap_host_posix_fd_support_t> (host, CLAP_EXT_POSIX_FD_SUPPORT);
        const auto* timers = hostExtension<clap_host_timer_support_t> (host, CLAP_EXT_TIMER_SUPPORT);
        // An extension with a missing function counts as absent, since EventLoop and create() call
        // these functions directly.
        return fdSupport != nullptr && fdSupport->register_fd != nullptr && fdSupport->unregister_fd != nullptr
               && timers != nullptr && timers->register_timer != nullptr && timers->unregister_timer != nullptr;
       #else
        juce::ignoreUnused (host);
        return false;
       #endif
    }

    ClapEditor::ClapEditor (juce::AudioProcessor& processorToUse, const clap_host_t& hostToUse)
        : processor (processorToUse), host (hostToUse)
    {
        // Null where the host has no timers; create() and destroy() check for that.
        timerSupport = hostExtension<clap_host_timer_support_t> (host, CLAP_EXT_TIMER_SUPPORT);
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        eventLoop->attach (host);
    }

    ClapEditor::~ClapEditor()
    {
        // The editor and its timer go first, while the host is still attached to the loop.
        destroy();
        eventLoop->detach (host);
    }

    void ClapEditor::onFd (int fd) noexcept
    {
       #if JUCE_LINUX || JUCE_BSD
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
       #else
        juce::ignoreUnused (fd);
       #endif
    }

    void ClapEditor::onTimer (clap_id id) noexcept
    {
       #if JUCE_LINUX || JUCE_BSD
        // destroy() resets timerId, so a tick that arrives after it is ignored here.
        if (id != timerId)
            return;

        // Each callback sees whether its descriptor holds anything, and returns at once if not: the X
        // connection may hold events that its descriptor no longer signals.
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

        for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
       #else
        juce::ignoreUnused (id);
       #endif
    }

    bool ClapEditor::isApiSupported (const char* api, bool isFloating) const noexcept
    {
        return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! isFloating && processor.hasEditor();
    }

    bool ClapEditor::create()
    {
        if (holder != nullptr)
            return true;

        holder = std::make_unique<Holder> (processor);

        if (! holder->hasEditor())
        {
            holder = nullptr;
            return false;
        }

        // Brings in a scale that was set before the editor existed; the holder starts at 1.0.
        holder->setScale (scale);

        // If the host refuses the timer the editor still opens, driven by onFd() alone. The
        // invalid id keeps destroy() from unregistering a timer that does not exist.
        if (timerSupport != nullptr && ! timerSupport->register_timer (&host, timerPeriodMs, &timerId))
            timerId = CLAP_INVALID_ID;

        return true;
    }

    void ClapEditor::destroy()
    {
        if (timerId != CLAP_INVALID_ID && timerSupport != nullptr)
            timerSupport->unregister_timer (&host, timerId);

        // With both fields reset a second call does nothing, as when the host destroys the editor
        // and the destructor follows.
        timerId = CLAP_INVALID_ID;
        holder = nullptr;
    }

    bool ClapEditor::setScale (double newScale)
    {
        // Written this way round so that NaN is refused too, along with zero and negative scales.
        if (! (newScale > 0.0))
            return false;

        scale = newScale;

        if (holder != nullptr)
            holder->setScale (scale);

        return true;
    }

    bool ClapEditor::getSize (uint32_t& width, uint32_t& height) const noexcept
    {
        if (holder == nullptr)
            return false;

        width = (uint32_t) holder->getWidth();
        height = (uint32_t) holder->getHeight();
        return true;
    }

    bool ClapEditor::setParent (const clap_window_t& window)
    {
        if (holder == nullptr || window.api == nullptr || std::strcmp (window.api, CLAP_WINDOW_API_X11) != 0 || window.x11 == 0)
            return false;

        // The style flags are 0, so the holder goes into the host's window without a title bar. It
        // stays hidden until show().
        holder->addToDesktop (0, reinterpret_cast<void*> (window.x11));
        return holder->isOnDesktop();
    }

    bool ClapEditor::show()
    {
        if (holder == nullptr)
            return false;

        holder->setVisible (true);
        return true;
    }

    bool ClapEditor::hide()
    {
        if (holder == nullptr)
            return false;

        holder->setVisible (false);
        return true;
    }
}
