#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** A small LV2 host on Debian's lilv, the library LV2 hosts on Linux are built on.

    Kept apart from the framework's headers (which carry their own copy of lilv): this interface uses only the
    standard library, and its implementation includes only the system's lilv and LV2 headers. */
class Lv2Host
{
public:
    /** Discovers the plug-ins in the bundles of one folder, as LV2_PATH would. */
    explicit Lv2Host (const std::string& bundleFolder);
    ~Lv2Host();

    Lv2Host (const Lv2Host&) = delete;
    Lv2Host& operator= (const Lv2Host&) = delete;

    std::vector<std::string> pluginUris() const;

    struct Port
    {
        std::string symbol;
        std::vector<std::string> classes;   // the port's rdf types, e.g. lv2:AudioPort and lv2:InputPort
        std::string designation;            // empty when none
    };

    struct Parameter
    {
        std::string uri;
        std::string label;
        std::optional<float> minimum, maximum, defaultValue;
        std::string range;                     // its rdfs:range, e.g. atom:Int
        std::vector<std::string> properties;   // its lv2:portProperty values, e.g. lv2:integer
    };

    struct Description
    {
        std::string name, authorName, authorHomepage, authorEmail, version;
        std::vector<std::string> requiredFeatures, extensionData, presets;
        std::vector<Port> ports;
        std::vector<Parameter> writableParameters;
    };

    /** Everything a host reads from the plug-in's data files before loading its code. */
    std::optional<Description> describe (const std::string& pluginUri) const;

    /** One running instance with its audio, control and atom ports connected. */
    class Instance
    {
    public:
        ~Instance();

        /** Sends a patch:Set of the parameter (by URI, plain value) with the next run, as an atom of the type
            its rdfs:range names (a whole number for atom:Int, a switch for atom:Bool), as jalv does. */
        void setParameter (const std::string& parameterUri, float plainValue);

        /** With a value, each run carries a time:Position with that tempo, rolling; without one, no position. */
        void setTempo (std::optional<float> beatsPerMinute);

        /** Sends a patch:Get with the next run: for that property (any URI), or with none for all of them. */
        void requestValues (std::optional<std::string> propertyUri);

        /** Called on the calling thread right before and right after the plug-in's own run(), and nowhere else:
            a test can watch the plug-in's audio-thread work without this host's bookkeeping around it. */
        void setRunHooks (std::function<void()> beforeRun, std::function<void()> afterRun);

        /** Processes numSamples (at most the maximum block length) of stereo audio. */
        void run (const float* const* input, float* const* output, int numSamples);

        /** The parameter values the plug-in reported through its output port so far (URI to plain value). */
        const std::map<std::string, float>& reportedParameters() const noexcept { return reported; }

        /** One value the plug-in reported: in a patch:Set of its own, or in the body of a patch:Put. */
        struct Report
        {
            enum class Message { set, put };

            Message message;
            std::string uri;
            float value;
            std::string type;   // the value's atom type, e.g. http://lv2plug.in/ns/ext/atom#Float
        };

        /** What the last run reported, in the order of its output events. */
        const std::vector<Report>& lastRunReports() const noexcept { return lastRun; }

        /** The plug-in's state as lilv saves it into a host session: a Turtle document. */
        std::string saveStateAsTurtle();

        /** Restores a state saved with saveStateAsTurtle, the way a host loads a session. */
        bool restoreStateFromTurtle (const std::string& turtle);

        /** Calls the plug-in's state interface directly and returns the stored properties (key URI to value). */
        std::map<std::string, std::string> storedProperties();

        /** The plug-in's own UI, embedded in an X window of the caller's, the way jalv and Ardour show it. */
        class Editor
        {
        public:
            virtual ~Editor() = default;

            /** One of the host's idle calls, in which the UI does its work (the UI's idle interface). */
            virtual void idle() = 0;
        };

        /** Opens the plug-in's first UI in the X window parentWindow, on the calling thread; nullptr when it
            has none, or refuses. */
        std::unique_ptr<Editor> openEditor (unsigned long parentWindow);

    private:
        friend class Lv2Host;
        struct Impl;
        explicit Instance (std::unique_ptr<Impl>);
        std::unique_ptr<Impl> impl;
        std::map<std::string, float> reported;
        std::vector<Report> lastRun;
    };

    /** Instantiates the plug-in; nullptr when lilv or the plug-in refuses. */
    std::unique_ptr<Instance> instantiate (const std::string& pluginUri, double sampleRate, int maxBlockLength);

private:
    struct World;
    std::unique_ptr<World> world;
};
