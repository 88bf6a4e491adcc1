// The standalone program end to end: a private JACK server on its dummy driver, a private X display,
// the built program started as a user starts it, audio through its input and output, a screenshot of
// its window, quitting by the window's close button and by SIGTERM, and the settings file it leaves.

#include "JackProbe.h"
#include "TestProcess.h"
#include "X11Desktop.h"
#include "plugin/BrivoxProcessor.h"
#include "plugin/BrivoxStandaloneApp.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <poll.h>
#include <set>
#include <unistd.h>

using namespace brivox;

namespace
{
    constexpr int startTimeoutMs = 20000;
    constexpr int quitTimeoutMs = 15000;

    juce::File scratchRoot() { return juce::File (BRIVOX_TEST_SCRATCH_DIR); }

    /** Creates a folder and its parents. Test programs side by side may be creating the same parents at the
        same moment, and the framework fails the level it loses that race on, so it is tried again. */
    bool createFolders (const juce::File& folder)
    {
        for (int attempt = 0; attempt < 8 && ! folder.isDirectory(); ++attempt)
            folder.createDirectory();

        return folder.isDirectory();
    }

    juce::File outputFolder() { return juce::File (BRIVOX_TEST_OUTPUT_DIR); }

    /** A JACK server name of its own for each test of each build tree. It stays the same from run to run on
        purpose: JACK keeps at most eight servers in its registry and reclaims a dead server's entry only for a
        new server of the same name, so fresh names after a crash would fill the registry. */
    std::string jackServerName (const juce::File& testFolder)
    {
        return "brivox-" + juce::String::toHexString (testFolder.getFullPathName().hashCode64()).toStdString();
    }

    /** A private X server; its display number comes back through -displayfd. */
    class PrivateDisplay
    {
    public:
        explicit PrivateDisplay (const juce::File& logFile)
        {
            int fds[2];

            if (::pipe (fds) != 0)
                return;

            server = std::make_unique<TestProcess> (
                std::vector<std::string> { "Xvfb", "-displayfd", std::to_string (fds[1]), "-screen", "0", "1280x900x24",
                                           "-nolisten", "tcp", "-noreset" },
                TestProcess::Environment {}, logFile.getFullPathName().toStdString(), fds[1]);
            ::close (fds[1]);

            std::string number;
            pollfd reader { fds[0], POLLIN, 0 };

            while (::poll (&reader, 1, 10000) > 0)
            {
                char c = 0;

                if (::read (fds[0], &c, 1) != 1 || c == '\n')
                    break;

                number += c;
            }

            ::close (fds[0]);

            if (! number.empty())
                name = ":" + number;
        }

        ~PrivateDisplay()
        {
            if (server != nullptr && server->sendSignal (SIGTERM))
                server->waitForExit (5000);
        }

        bool isRunning() const { return ! name.empty() && server != nullptr && server->isRunning(); }

        std::unique_ptr<TestProcess> server;
        std::string name;
    };

    /** A private JACK server with the dummy driver: 48 kHz, 256-frame periods, two ports each way. */
    class PrivateJack
    {
    public:
        PrivateJack (const std::string& name, const juce::File& logFile)
            : serverName (name)
        {
            server = std::make_unique<TestProcess> (
                // No real-time scheduling (-r). The server stays asynchronous: in synchronous mode a client
                // that closes on a busy machine can stall the whole server for many seconds.
                std::vector<std::string> { "jackd", "-n", serverName, "-r",
                                           "-d", "dummy", "-r", "48000", "-p", "256", "-C", "2", "-P", "2" },
                TestProcess::Environment { { "JACK_NO_AUDIO_RESERVATION", "1" } }, logFile.getFullPathName().toStdString());
        }

        ~PrivateJack()
        {
            // Stopped the way it expects, so that it leaves JACK's registry.
            if (server->sendSignal (SIGTERM) && ! server->waitForExit (5000).has_value())
                server->sendSignal (SIGKILL);
        }

        /** A probe on this server, once the server accepts clients. */
        std::unique_ptr<JackProbe> connectProbe (int timeoutMs)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            while (juce::Time::getMillisecondCounter() < end && server->isRunning())
            {
                auto probe = std::make_unique<JackProbe> (serverName);

                if (probe->isOpen())
                    return probe;

                juce::Thread::sleep (100);
            }

            return nullptr;
        }

        std::string serverName;
        std::unique_ptr<TestProcess> server;
    };

    const std::vector<std::string> brivoxPorts { "Brivox:in_1", "Brivox:in_2", "Brivox:out_1", "Brivox:out_2" };

    /** One test's folder: the home folder the program sees, and logs. */
    class StandaloneRun : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            folder = scratchRoot().getChildFile (info->name());
            folder.deleteRecursively();
            ASSERT_TRUE (createFolders (home().getChildFile (".config")));
            ASSERT_TRUE (createFolders (outputFolder()));

            jack = std::make_unique<PrivateJack> (jackServerName (folder), folder.getChildFile ("jackd.log"));
            probe = jack->connectProbe (10000);
            ASSERT_NE (probe, nullptr) << "jackd did not start; see " << folder.getChildFile ("jackd.log").getFullPathName();
        }

        void TearDown() override
        {
            if (brivox != nullptr && brivox->sendSignal (SIGTERM))
                brivox->waitForExit (quitTimeoutMs);

            brivox.reset();
            probe.reset();
            jack.reset();
        }

        juce::File home() const { return folder.getChildFile ("home"); }

        /** Where the framework keeps the program's settings on Linux. */
        juce::File settingsFile() const { return home().getChildFile (".config/Brivox.settings"); }

        std::unique_ptr<juce::PropertiesFile> readSettings() const
        {
            return std::make_unique<juce::PropertiesFile> (settingsFile(), BrivoxStandaloneApp::settingsOptions());
        }

        void startBrivox (const std::string& display)
        {
            lastDisplay = display;
            settingsAtStart.reset();
            settingsFile().loadFileAsData (settingsAtStart);
            TestProcess::Environment environment {
                { "HOME", home().getFullPathName().toStdString() },
                { "XDG_CONFIG_HOME", home().getChildFile (".config").getFullPathName().toStdString() },
                { "JACK_DEFAULT_SERVER", jack->serverName },
                { "JACK_NO_START_SERVER", "1" },
                { "WAYLAND_DISPLAY", std::nullopt },
                { "DISPLAY", display },
                { "XAUTHORITY", std::nullopt },
            };

            brivox = std::make_unique<TestProcess> (std::vector<std::string> { BRIVOX_STANDALONE }, environment,
                                                    folder.getChildFile ("brivox.log").getFullPathName().toStdString());
            ASSERT_TRUE (brivox->started());
        }

        /** Waits for the program's ports and routes our probe through them. */
        void connectAudio()
        {
            // On a heavily loaded machine JACK now and then refuses the program's first client ("Cannot
            // connect to server socket"), and the framework then falls back to ALSA. Such a start is killed
            // outright, so that it saves nothing over the prepared settings, and made once more.
            if (! probe->waitForPorts (brivoxPorts, startTimeoutMs))
            {
                brivox->sendSignal (SIGKILL);
                brivox->waitForExit (quitTimeoutMs);
                folder.getChildFile ("brivox.log").moveFileTo (folder.getChildFile ("brivox-first-try.log"));

                // The framework may have stored its fallback device in the meantime: put back what the test prepared.
                if (settingsAtStart.getSize() > 0)
                    settingsFile().replaceWithData (settingsAtStart.getData(), settingsAtStart.getSize());

                startBrivox (lastDisplay);
            }

            ASSERT_TRUE (probe->waitForPorts (brivoxPorts, startTimeoutMs))
                << "the program opened no JACK ports; see " << folder.getChildFile ("brivox.log").getFullPathName();
            // The ports exist a moment before the client is active and its ports can be connected.
            bool connected = false;

            for (int attempt = 0; attempt < 50 && ! connected; ++attempt)
            {
                connected = probe->connectThrough ("Brivox");

                if (! connected)
                    juce::Thread::sleep (100);
            }

            ASSERT_TRUE (connected);
        }

        void quitAndExpectCleanExit (int signalNumber)
        {
            ASSERT_TRUE (brivox->sendSignal (signalNumber));
            const auto status = brivox->waitForExit (quitTimeoutMs);
            ASSERT_TRUE (status.has_value()) << "the program did not quit";
            EXPECT_EQ (*status, 0);
        }

        juce::File folder;
        std::unique_ptr<PrivateJack> jack;
        std::unique_ptr<JackProbe> probe;
        std::unique_ptr<TestProcess> brivox;
        std::string lastDisplay;
        juce::MemoryBlock settingsAtStart;   // the settings file as the last start found it
    };

    /** The processor's state block with the given settings, without a "twin" entry (as the first version saved
        it), so that a block the program writes back is told apart by its "twin" entry. */
    juce::String firstVersionState (int roll, float mix, float outDb)
    {
        BrivoxProcessor processor;
        processor.setRoll (roll);
        processor.parameters.getParameter ("mix")->setValueNotifyingHost (mix);
        auto* out = processor.parameters.getParameter ("out");
        out->setValueNotifyingHost (out->convertTo0to1 (outDb));

        juce::MemoryBlock block;
        processor.getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

        if (xml == nullptr)
            return {};

        if (auto* twin = xml->getChildByAttribute ("id", "twin"))
            xml->removeChildElement (twin, true);

        juce::MemoryBlock withoutTwin;
        juce::AudioProcessor::copyXmlToBinary (*xml, withoutTwin);
        return withoutTwin.toBase64Encoding();
    }

    /** The JACK device setup the program's device manager reads: the server's system ports, both channels. */
    std::unique_ptr<juce::XmlElement> jackDeviceSetup()
    {
        auto setup = std::make_unique<juce::XmlElement> ("DEVICESETUP");
        setup->setAttribute ("deviceType", "JACK");
        setup->setAttribute ("audioOutputDeviceName", "system");
        setup->setAttribute ("audioInputDeviceName", "system");
        setup->setAttribute ("audioDeviceRate", 48000.0);
        setup->setAttribute ("audioDeviceBufferSize", 256);
        setup->setAttribute ("audioDeviceInChans", "11");
        setup->setAttribute ("audioDeviceOutChans", "11");
        return setup;
    }

    std::unique_ptr<juce::XmlElement> savedState (juce::PropertiesFile& settings)
    {
        juce::MemoryBlock block;

        if (! block.fromBase64Encoding (settings.getValue ("filterState")) || block.getSize() == 0)
            return nullptr;

        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    std::optional<double> stateValue (const juce::XmlElement& state, const char* id)
    {
        if (auto* child = state.getChildByAttribute ("id", id))
            return child->getDoubleAttribute ("value");

        return std::nullopt;
    }

    /** The roll number in a state, read the way the processor reads it (the stored float may sit just off it). */
    std::optional<int> stateRoll (const juce::XmlElement& state)
    {
        if (const auto value = stateValue (state, "roll"))
            return juce::roundToInt (*value);

        return std::nullopt;
    }

    /** The lag (in frames) at which the received signal best matches the played one scaled by gain. */
    int bestLag (const JackProbe& probe, double gain, int maxLag)
    {
        const int length = probe.recordedLength();
        const int windowStart = length / 2;
        const int windowLength = juce::jmin (4096, length - windowStart);
        int best = -1;
        double bestError = 0.0;

        for (int lag = 0; lag <= maxLag && lag < windowStart; ++lag)
        {
            double error = 0.0;

            for (int i = windowStart; i < windowStart + windowLength; ++i)
            {
                const double d = probe.received (0)[(size_t) i] - gain * probe.played (0)[(size_t) (i - lag)];
                error += d * d;
            }

            if (best < 0 || error < bestError)
            {
                best = lag;
                bestError = error;
            }
        }

        return best;
    }

    double rms (const std::vector<float>& samples, int start, int end)
    {
        double sum = 0.0;

        for (int i = start; i < end; ++i)
            sum += (double) samples[(size_t) i] * samples[(size_t) i];

        return end > start ? std::sqrt (sum / (end - start)) : 0.0;
    }

    /** With MIX 0 and OUTPUT -6 dB the program passes its input scaled by 10^(-6/20), both channels, exactly
        up to float rounding, once the 30 ms smoothing is over. On a busy machine the dummy driver may drop a
        period now and then (an xrun), so nine in ten samples must match rather than all. */
    void expectDryAtMinusSixDecibels (JackProbe& probe)
    {
        probe.record (1200);
        const int length = probe.recordedLength();
        ASSERT_GT (length, 24000);

        const double gain = std::pow (10.0, -6.0 / 20.0);
        const int lag = bestLag (probe, gain, 8192);
        ASSERT_GE (lag, 0);

        int matching = 0, compared = 0;

        for (int c = 0; c < 2; ++c)
        {
            for (int i = length / 4; i < length; ++i, ++compared)
                if (std::abs (probe.received (c)[(size_t) i] - gain * probe.played (c)[(size_t) (i - lag)]) < 1.0e-5)
                    ++matching;
        }

        EXPECT_GT (matching, compared * 9 / 10) << matching << " of " << compared << " samples match at lag " << lag;
        EXPECT_GT (rms (probe.received (0), length / 4, length), 0.05);
    }

    /** A display name no X server answers to. */
    std::string unreachableDisplay()
    {
        for (int number = 4000; number < 5000; ++number)
            if (! juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists()
                && ! juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
                return ":" + std::to_string (number);

        return ":4999";
    }

    /** Takes a screenshot of the display and checks that it shows more than a blank screen. */
    void expectWindowOnScreen (const std::string& display, const juce::File& folder, const char* name)
    {
        const auto shot = outputFolder().getChildFile (juce::String ("standalone-") + name + ".png");
        shot.deleteFile();
        const auto status = TestProcess::run ({ "import", "-display", display, "-window", "root", shot.getFullPathName().toStdString() },
                                              {}, folder.getChildFile ("import.log").getFullPathName().toStdString(), 20000);
        ASSERT_TRUE (status.has_value() && *status == 0) << "import failed";

        const auto image = juce::ImageFileFormat::loadFrom (shot);
        ASSERT_TRUE (image.isValid());

        std::set<juce::uint32> colours;

        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
                colours.insert (image.getPixelAt (x, y).getARGB());

        EXPECT_GT (colours.size(), 64u) << "the screen looks blank: " << shot.getFullPathName();
    }
}

TEST (StandaloneSettings, UseTheFrameworksFileInTheUsersConfigFolder)
{
    const auto options = BrivoxStandaloneApp::settingsOptions();
    EXPECT_EQ (options.applicationName, "Brivox");
    EXPECT_EQ (options.filenameSuffix, ".settings");
    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_EQ (options.getDefaultFile(), juce::File ("~/.config/Brivox.settings"));
}

TEST (StandaloneCommandLineRun, HelpAndVersionAnswerWithoutStartingAnythingAndUnknownOptionsAreRefused)
{
    // A live display and a home folder of its own: the program must answer and end without a window (it
    // would stay open until quit), without a settings file or a sign-up marker (nothing written under home).
    const auto folder = scratchRoot().getChildFile ("StandaloneCommandLineRun");
    folder.deleteRecursively();
    const auto home = folder.getChildFile ("home");
    ASSERT_TRUE (createFolders (home));
    PrivateDisplay display (folder.getChildFile ("xvfb.log"));
    ASSERT_TRUE (display.isRunning()) << "Xvfb did not start";

    struct Case
    {
        std::vector<std::string> arguments;
        int exitStatus;
        const char* out;   // what standard output starts with
        const char* err;   // what standard error starts with
    };

    const Case cases[] {
        { { "--version" }, 0, "Brivox 2.0.1\n", "" },
        { { "--help" }, 0, "Usage: Brivox [--help | --version]\n", "" },
        { { "--frobnicate" }, 2, "", "Brivox: unknown option --frobnicate " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.front());
        const auto out = folder.getChildFile ("out.txt"), err = folder.getChildFile ("err.txt");
        std::vector<std::string> command { "sh", "-c", "exec \"$0\" \"$@\" >\"$OUT\" 2>\"$ERR\"", BRIVOX_STANDALONE };
        command.insert (command.end(), c.arguments.begin(), c.arguments.end());
        const TestProcess::Environment environment {
            { "HOME", home.getFullPathName().toStdString() },
            { "XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toStdString() },
            { "DISPLAY", display.name },
            { "XAUTHORITY", std::nullopt },
            { "JACK_NO_START_SERVER", "1" },
            { "OUT", out.getFullPathName().toStdString() },
            { "ERR", err.getFullPathName().toStdString() },
        };

        const auto status = TestProcess::run (command, environment, folder.getChildFile ("run.log").getFullPathName().toStdString(),
                                              quitTimeoutMs);
        ASSERT_TRUE (status.has_value()) << "the program did not end";
        EXPECT_EQ (*status, c.exitStatus);
        EXPECT_TRUE (out.loadFileAsString().startsWith (c.out)) << out.loadFileAsString();
        EXPECT_TRUE (err.loadFileAsString().startsWith (c.err)) << err.loadFileAsString();
        EXPECT_LE (juce::StringArray::fromLines (err.loadFileAsString().trimEnd()).size(), 1);

        juce::StringArray written;

        for (const auto& entry : juce::RangedDirectoryIterator (home, true, "*", juce::File::findFilesAndDirectories))
            written.add (entry.getFile().getRelativePathFrom (home));

        EXPECT_TRUE (written.isEmpty()) << written.joinIntoString (", ");
    }
}

TEST_F (StandaloneRun, FirstStartShowsTheEditorAndTheCloseButtonSavesTheSettings)
{
    PrivateDisplay display (folder.getChildFile ("xvfb.log"));
    ASSERT_TRUE (display.isRunning()) << "Xvfb did not start";
    X11Desktop desktop (display.name);
    ASSERT_TRUE (desktop.isOpen());
    ASSERT_FALSE (settingsFile().exists());

    startBrivox (display.name);
    ASSERT_TRUE (desktop.waitForWindow ("Brivox", startTimeoutMs)) << "no window titled Brivox";
    juce::Thread::sleep (1000);   // let the editor paint
    expectWindowOnScreen (display.name, folder, "first-start");

    ASSERT_TRUE (desktop.closeWindow ("Brivox"));
    const auto status = brivox->waitForExit (quitTimeoutMs);
    ASSERT_TRUE (status.has_value()) << "the program did not quit when its window was closed";
    EXPECT_EQ (*status, 0);

    ASSERT_TRUE (settingsFile().existsAsFile());
    EXPECT_TRUE (settingsFile().loadFileAsString().startsWith ("<?xml"));
    auto settings = readSettings();

    for (const char* key : { "audioSetup", "filterState", "shouldMuteInput", "windowX", "windowY" })
        EXPECT_TRUE (settings->containsKey (key)) << key;

    // A fresh program mutes its input against feedback and saves the default roll.
    EXPECT_TRUE (settings->getBoolValue ("shouldMuteInput", false));
    const auto state = savedState (*settings);
    ASSERT_NE (state, nullptr);
    EXPECT_TRUE (state->hasTagName ("Brivox"));
    EXPECT_EQ (stateRoll (*state), 7);
    EXPECT_EQ (stateValue (*state, "twin"), 1.0);
}

TEST_F (StandaloneRun, RunsAudioThroughJackAndTheNextStartRestoresTheSavedState)
{
    {
        juce::PropertiesFile prepared (settingsFile(), BrivoxStandaloneApp::settingsOptions());
        auto setup = jackDeviceSetup();
        prepared.setValue ("audioSetup", setup.get());
        prepared.setValue ("shouldMuteInput", false);
        prepared.setValue ("filterState", firstVersionState (4321, 0.0f, -6.0f));
        ASSERT_TRUE (prepared.save());
    }

    PrivateDisplay display (folder.getChildFile ("xvfb.log"));
    ASSERT_TRUE (display.isRunning()) << "Xvfb did not start";
    X11Desktop desktop (display.name);
    ASSERT_TRUE (desktop.isOpen());

    // First start: the prepared device and state; quit with the window's close button.
    startBrivox (display.name);
    connectAudio();
    ASSERT_TRUE (desktop.waitForWindow ("Brivox", startTimeoutMs));
    expectDryAtMinusSixDecibels (*probe);
    expectWindowOnScreen (display.name, folder, "running");

    ASSERT_TRUE (desktop.closeWindow ("Brivox"));
    const auto status = brivox->waitForExit (quitTimeoutMs);
    ASSERT_TRUE (status.has_value()) << "the program did not quit when its window was closed";
    EXPECT_EQ (*status, 0);

    {
        auto settings = readSettings();
        auto audioSetup = settings->getXmlValue ("audioSetup");
        ASSERT_NE (audioSetup, nullptr);
        EXPECT_EQ (audioSetup->getStringAttribute ("deviceType"), "JACK");

        // The program wrote the state back: it now has the "twin" entry (off, as a first-version state loads).
        const auto state = savedState (*settings);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (stateRoll (*state), 4321);
        EXPECT_EQ (stateValue (*state, "twin"), 0.0);
        EXPECT_EQ (stateValue (*state, "mix"), 0.0);
        EXPECT_NEAR (stateValue (*state, "out").value_or (0.0), -6.0, 1.0e-6);
        EXPECT_TRUE (settings->containsKey ("windowX"));

        // Take the window position out, so that a save by the second run shows.
        settings->removeValue ("windowX");
        settings->removeValue ("windowY");
        ASSERT_TRUE (settings->save());
    }

    // Second start: the program's own saved state and device come back; quit with SIGTERM, as a desktop does.
    startBrivox (display.name);
    connectAudio();
    expectDryAtMinusSixDecibels (*probe);
    quitAndExpectCleanExit (SIGTERM);

    auto settings = readSettings();
    EXPECT_TRUE (settings->containsKey ("windowX")) << "SIGTERM ended the program without saving its settings";
    const auto state = savedState (*settings);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (stateRoll (*state), 4321);
    EXPECT_EQ (stateValue (*state, "twin"), 0.0);
}

TEST_F (StandaloneRun, RunsAudioWithoutADisplayAndSavesOnSigterm)
{
    {
        juce::PropertiesFile prepared (settingsFile(), BrivoxStandaloneApp::settingsOptions());
        auto setup = jackDeviceSetup();
        prepared.setValue ("audioSetup", setup.get());
        prepared.setValue ("shouldMuteInput", false);
        prepared.setValue ("filterState", firstVersionState (4321, 1.0f, 0.0f));
        ASSERT_TRUE (prepared.save());
    }

    // The framework falls back to display :0 when DISPLAY is unset, and this machine may have one there;
    // a display that surely has no server stands for a machine without any.
    startBrivox (unreachableDisplay());
    connectAudio();

    // At MIX 1 only the effected signal is heard: present, and not a copy of the input.
    probe->record (1200);
    const int length = probe->recordedLength();
    ASSERT_GT (length, 24000);
    const double level = rms (probe->received (0), length / 4, length) + rms (probe->received (1), length / 4, length);
    EXPECT_GT (level, 0.01) << "no sound came out";

    const int lag = bestLag (*probe, 1.0, 8192);
    double difference = 0.0;

    for (int i = length / 4; i < length; ++i)
        difference = juce::jmax (difference, (double) std::abs (probe->received (0)[(size_t) i] - probe->played (0)[(size_t) (i - lag)]));

    EXPECT_GT (difference, 0.01) << "the output is the unprocessed input";

    quitAndExpectCleanExit (SIGTERM);

    auto settings = readSettings();
    const auto state = savedState (*settings);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (stateRoll (*state), 4321);
    EXPECT_EQ (stateValue (*state, "twin"), 0.0) << "the state was not written back on SIGTERM";
    EXPECT_FALSE (settings->containsKey ("windowX")) << "there is no window without a display";
}
