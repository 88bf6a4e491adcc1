#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

namespace juce
{
    class StandaloneFilterWindow;
    class StandalonePluginHolder;
}

namespace brivox
{
    /** The standalone program: the framework's standalone application as it comes (same settings file, holder,
        window and quit handling), with one addition: on Linux a termination request from the desktop or a
        terminal (SIGTERM, SIGHUP, SIGINT) is handled like the window's close button, so the processor state and
        the audio setup are saved instead of lost. The framework alone ends the process on SIGTERM without saving. */
    class BrivoxStandaloneApp : public juce::JUCEApplication
    {
    public:
        BrivoxStandaloneApp();
        ~BrivoxStandaloneApp() override;

        const juce::String getApplicationName() override;
        const juce::String getApplicationVersion() override;
        bool moreThanOneInstanceAllowed() override;
        void anotherInstanceStarted (const juce::String& commandLine) override;

        void initialise (const juce::String& commandLine) override;
        void shutdown() override;
        void systemRequestedQuit() override;

        /** The settings file options: "Brivox", ".settings", XML, saved 3000 ms after a change, per user.
            On Linux the file is ~/.config/Brivox.settings, where the framework's standalone wrapper keeps it. */
        static juce::PropertiesFile::Options settingsOptions();

    private:
        std::unique_ptr<juce::StandalonePluginHolder> createPluginHolder();
        void watchTerminationSignals();
        void stopWatchingTerminationSignals();

        juce::ApplicationProperties appProperties;
        std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
        std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;   // only when there is no display
        int signalPipe[2] { -1, -1 };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrivoxStandaloneApp)
    };
}
