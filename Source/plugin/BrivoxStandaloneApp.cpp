#include "plugin/BrivoxStandaloneApp.h"

#include "plugin/StandaloneCommandLine.h"
#include "signup/SignUpMarker.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cstdio>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <poll.h>
 #include <unistd.h>
#endif

namespace brivox
{
    namespace
    {
       #if JUCE_LINUX || JUCE_BSD
        constexpr int terminationSignals[] { SIGTERM, SIGHUP, SIGINT };

        // Written by the signal handler, read on the message thread: the only state the handler touches.
        volatile std::sig_atomic_t terminationWriteEnd = -1;

        extern "C" void onTerminationSignal (int)
        {
            const int savedErrno = errno;
            const char wake = 1;

            if (terminationWriteEnd >= 0)
            {
                const auto written = ::write (terminationWriteEnd, &wake, 1);
                juce::ignoreUnused (written);
            }

            errno = savedErrno;
        }
       #endif
    }

    BrivoxStandaloneApp::BrivoxStandaloneApp()
    {
        appProperties.setStorageParameters (settingsOptions());
    }

    BrivoxStandaloneApp::~BrivoxStandaloneApp() = default;

    juce::PropertiesFile::Options BrivoxStandaloneApp::settingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Brivox";
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        // The framework's standalone wrapper keeps its settings directly in the user's config folder on Linux.
        options.folderName = "~/.config";
       #else
        options.folderName = "";
       #endif
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = 3000;
        options.commonToAllUsers = false;
        return options;
    }

    const juce::String BrivoxStandaloneApp::getApplicationName() { return "Brivox"; }
    const juce::String BrivoxStandaloneApp::getApplicationVersion() { return JucePlugin_VersionString; }
    bool BrivoxStandaloneApp::moreThanOneInstanceAllowed() { return true; }
    void BrivoxStandaloneApp::anotherInstanceStarted (const juce::String&) {}

    std::unique_ptr<juce::StandalonePluginHolder> BrivoxStandaloneApp::createPluginHolder()
    {
        // The settings are not the holder's to own; no preferred device, setup or channel counts (the holder
        // takes them from the processor's buses); MIDI inputs are not opened on their own.
        return std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false, juce::String {},
                                                               nullptr, juce::Array<juce::StandalonePluginHolder::PluginInOuts> {},
                                                               false);
    }

    void BrivoxStandaloneApp::initialise (const juce::String&)
    {
        // --help and --version answer before anything is opened, read or started: no window, no audio device,
        // no processor (so no sign-up send), no settings file.
        const auto commandLine = StandaloneCommandLine::parse (getCommandLineParameterArray(),
                                                               { settingsOptions().getDefaultFile().getFullPathName(),
                                                                 getSignUpMarkerFile().getFullPathName() });

        if (commandLine.action != StandaloneCommandLine::Action::run)
        {
            auto* stream = commandLine.action == StandaloneCommandLine::Action::answer ? stdout : stderr;
            std::fputs (commandLine.text.toRawUTF8(), stream);
            std::fflush (stream);
            setApplicationReturnValue (commandLine.exitStatus);
            quit();
            return;
        }

        watchTerminationSignals();

        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            // No display: the audio runs without a window.
            pluginHolder = createPluginHolder();
            return;
        }

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            createPluginHolder());

       #if JUCE_STANDALONE_FILTER_WINDOW_USE_KIOSK_MODE
        juce::Desktop::getInstance().setKioskModeComponent (mainWindow.get(), false);
       #endif

        mainWindow->setVisible (true);
    }

    void BrivoxStandaloneApp::shutdown()
    {
        stopWatchingTerminationSignals();
        pluginHolder = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void BrivoxStandaloneApp::systemRequestedQuit()
    {
        if (pluginHolder != nullptr)
            pluginHolder->savePluginState();

        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            // Dialogs close asynchronously; ask again once they are gone.
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

    void BrivoxStandaloneApp::watchTerminationSignals()
    {
       #if JUCE_LINUX || JUCE_BSD
        if (::pipe (signalPipe) != 0)
        {
            signalPipe[0] = signalPipe[1] = -1;
            return;
        }

        for (const int end : signalPipe)
        {
            ::fcntl (end, F_SETFL, ::fcntl (end, F_GETFL) | O_NONBLOCK);
            ::fcntl (end, F_SETFD, FD_CLOEXEC);
        }

        terminationWriteEnd = signalPipe[1];

        // The handler only writes to the pipe; the quit itself runs on the message thread.
        juce::LinuxEventLoop::registerFdCallback (signalPipe[0], [this] (int fd)
        {
            char drained[16];

            while (::read (fd, drained, sizeof (drained)) > 0)
            {
            }

            systemRequestedQuit();
        }, POLLIN);

        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;

        for (const int signalNumber : terminationSignals)
            ::sigaction (signalNumber, &action, nullptr);
       #endif
    }

    void BrivoxStandaloneApp::stopWatchingTerminationSignals()
    {
       #if JUCE_LINUX || JUCE_BSD
        if (signalPipe[0] < 0)
            return;

        // A signal during shutdown ends the process the default way, as it would have without this program.
        for (const int signalNumber : terminationSignals)
            ::signal (signalNumber, SIG_DFL);

        terminationWriteEnd = -1;
        juce::LinuxEventLoop::unregisterFdCallback (signalPipe[0]);
        ::close (signalPipe[0]);
        ::close (signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
       #endif
    }
}

#if JucePlugin_Build_Standalone && JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP
// The framework's standalone entry point creates the application through this.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new brivox::BrivoxStandaloneApp();
}
#endif
