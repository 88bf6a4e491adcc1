/*
 * Hosts LV2 plug-ins through lilv: it loads the bundles of one folder, describes a plug-in from
 * its RDF data, and instantiates, runs, saves and restores it and opens its editor. The lilv world
 * and the URID map belong to Lv2Host and are lent to its instances as raw pointers, so it must
 * outlive them, and an instance must outlive its editor, which holds the plug-in's handle.
 * Parameter changes and value requests wait in queues until run() writes them into the input atom
 * sequence. After the plug-in has run, run() reads its answers from the output atom buffer into
 * lastRun and reported.
 */
#include "Lv2Host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>

#include <cmath>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <mutex>

namespace
{
    // Spelled out in full because lilv looks nodes up by their complete URI, not by a prefixed
    // name.
    constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
    constexpr const char* rdfsRange = "http://www.w3.org/2000/01/rdf-schema#range";
    constexpr const char* doapRelease = "http://usefulinc.com/ns/doap#release";
    constexpr const char* doapRevision = "http://usefulinc.com/ns/doap#revision";

    /** The URID map every instance of one host shares; plug-ins may call it from any thread. */
    class UridMap
    {
    public:
        // Both handles point at this object, and the features given to plug-ins point at map and
        // unmap, so it has to stay where it was built. The mutex member already rules out copying
        // and moving.
        UridMap()
        {
            map.handle = this;
            map.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->idFor (uri); };
            unmap.handle = this;
            unmap.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID id) { return static_cast<UridMap*> (handle)->uriFor (id); };
        }

        // The same URI gets the same id each time. Ids are positions in uris plus one, so the
        // first URI gets 1, and 0 stays free for its LV2 meaning of no URID.
        LV2_URID idFor (const char* uri)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            const auto found = ids.find (uri);

            if (found != ids.end())
                return found->second;

            // Each string has its own allocation: when the vector grows, the pointers move but the
            // text does not, so what uriFor returned earlier stays valid.
            uris.push_back (std::make_unique<std::string> (uri));
            const auto id = (LV2_URID) uris.size();
            ids.emplace (uri, id);
            return id;
        }

        const char* uriFor (LV2_URID id)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // With three URIs mapped, id 3 reads uris[2], while 0 and 4 give nullptr.
            return id >= 1 && id <= uris.size() ? uris[id - 1]->c_str() : nullptr;
        }

        LV2_URID_Map map {};
        LV2_URID_Unmap unmap {};

    private:
        std::mutex mutex;
        std::map<std::string, LV2_URID> ids;
        std::vector<std::unique_ptr<std::string>> uris;   // stable addresses for unmap
    };

    // Leaves the node to the caller, and reads null as empty text, so an absent RDF value needs no
    // check of its own.
    std::string toString (const LilvNode* node)
    {
        if (node == nullptr)
            return {};

        if (lilv_node_is_uri (node))
            return lilv_node_as_uri (node);

        return lilv_node_as_string (node);
    }

    // Copies the texts in iteration order; null gives an empty list. The collection stays the
    // caller's to free.
    std::vector<std::string> toStrings (const LilvNodes* nodes)
    {
        std::vector<std::string> result;

        if (nodes != nullptr)
            LILV_FOREACH (nodes, i, nodes)
                result.push_back (toString (lilv_nodes_get (nodes, i)));

        return result;
    }

    // Unlike toString this frees the node, so it can be wrapped directly around a lilv_world_get.
    // Integers count too, as Turtle may write a limit as 1 instead of 1.0. A missing or
    // non-numeric node gives nullopt, which differs from a stated 0.
    std::optional<float> toNumber (LilvNode* node)
    {
        std::optional<float> result;

        if (node != nullptr && (lilv_node_is_float (node) || lilv_node_is_int (node)))
            result = lilv_node_as_float (node);

        lilv_node_free (node);
        return result;
    }
}

struct Lv2Host::World
{
    LilvWorld* world = lilv_world_new();
    UridMap urids;

    // The body runs before the members are destroyed, so the URID map still exists while lilv
    // shuts down.
    ~World() { lilv_world_free (world); }

    // The caller owns the new node and must free it before the world goes.
    LilvNode* uri (const char* text) const { return lilv_new_uri (world, text); }

    // The plug-in returned belongs to the world and must not be freed; only the node used for the
    // lookup is. Null when no loaded bundle has this URI.
    const LilvPlugin* findPlugin (const std::string& pluginUri) const
    {
        LilvNode* node = lilv_new_uri (world, pluginUri.c_str());
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
        lilv_node_free (node);
        return plugin;
    }

    /** The first object of (subject, predicate), as text; empty when there is none. */
    std::string firstText (const LilvNode* subject, const char* predicate) const
    {
        LilvNode* p = uri (predicate);
        // The null object is the wildcard: lilv returns whichever object the statement has, as a
        // node that must be freed once its text is copied.
        LilvNode* value = lilv_world_get (world, subject, p, nullptr);
        auto text = toString (value);
        lilv_node_free (value);
        lilv_node_free (p);
        return text;
    }
};

Lv2Host::Lv2Host (const std::string& bundleFolder)
    : world (std::make_unique<World>())
{
    LilvNode* path = lilv_new_string (world->world, bundleFolder.c_str());
    // Must come before lilv_world_load_all, which reads the path. It overrides the LV2_PATH of the
    // environment, so plug-ins installed on the machine do not mix with those in bundleFolder.
    lilv_world_set_option (world->world, LILV_OPTION_LV2_PATH, path);
    lilv_node_free (path);
    lilv_world_load_all (world->world);
}

// Defined here, where World is a complete type, because the unique_ptr has to delete it.
Lv2Host::~Lv2Host() = default;

std::vector<std::string> Lv2Host::pluginUris() const
{
    // The collection and the URI nodes belong to the world, so nothing is freed here.
    std::vector<std::string> result;
    const LilvPlugins* plugins = lilv_world_get_all_plugins (world->world);

    LILV_FOREACH (plugins, i, plugins)
        result.push_back (lilv_node_as_uri (lilv_plugin_get_uri (lilv_plugins_get (plugins, i))));

    return result;
}

// Works from the RDF data alone, without creating an instance. An unknown URI gives nullopt; a
// detail the data does not state is left empty.
std::optional<Lv2Host::Description> Lv2Host::describe (const std::string& pluginUri) const
{
    const LilvPlugin* plugin = world->findPlugin (pluginUri);

    if (plugin == nullptr)
        return std::nullopt;

    Description d;
    // These getters hand over nodes that the caller must free, so the text is copied out first.
    auto takeNode = [] (LilvNode* node)
    {
        auto text = toString (node);
        lilv_node_free (node);
        return text;
    };

    d.name = takeNode (lilv_plugin_get_name (plugin));
    d.authorName = takeNode (lilv_plugin_get_author_name (plugin));
    d.authorHomepage = takeNode (lilv_plugin_get_author_homepage (plugin));
    d.authorEmail = takeNode (lilv_plugin_get_author_email (plugin));

    {
        // The version is two steps away: the plug-in points to a release node, and the revision is
        // a property of that node. Without a release the version is not set.
        LilvNode* releasePredicate = world->uri (doapRelease);
        LilvNode* release = lilv_world_get (world->world, lilv_plugin_get_uri (plugin), releasePredicate, nullptr);

        if (release != nullptr)
            d.version = world->firstText (release, doapRevision);

        lilv_node_free (release);
        lilv_node_free (releasePredicate);
    }

    LilvNodes* required = lilv_plugin_get_required_features (plugin);
    d.requiredFeatures = toStrings (required);
    lilv_nodes_free (required);

    LilvNodes* extensions = lilv_plugin_get_extension_data (plugin);
    d.extensionData = toStrings (extensions);
    lilv_nodes_free (extensions);

    {
        LilvNode* presetClass = world->uri (LV2_PRESETS__Preset);
        LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);

        if (presets != nullptr)
        {
            LILV_FOREACH (nodes, i, presets)
            {
                const LilvNode* preset = lilv_nodes_get (presets, i);
                // A preset's label often stands in a file that the manifest only refers to.
                // Without loading the preset's resource first, the label lookup could come back
                // empty.
                lilv_world_load_resource (world->world, preset);
                d.presets.push_back (world->firstText (preset, rdfsLabel));
            }
        }

        lilv_nodes_free (presets);
        lilv_node_free (presetClass);
    }

    LilvNode* designationPredicate = world->uri (LV2_CORE__designation);

    // Ports are added in index order, so ports[n] describes the port with index n.
    for (uint32_t index = 0; index < lilv_plugin_get_num_ports (plugin); ++index)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, index);
        Port p;
        // The symbol and the classes belong to the plug-in and are only copied. The designation
        // below is a new node and is freed; a port without one gets empty text.
        p.symbol = toString (lilv_port_get_symbol (plugin, port));
        p.classes = toStrings (lilv_port_get_classes (plugin, port));
        LilvNode* designation = lilv_port_get (plugin, port, designationPredicate);
        p.designation = toString (designation);
        lilv_node_free (designation);
        d.ports.push_back (std::move (p));
    }

    lilv_node_free (designationPredicate);

    {
        LilvNode* writable = world->uri (LV2_PATCH__writable);
        // Writable parameters are RDF subjects of their own, not ports, so their label, limits and
        // range are looked up in the world by the parameter's node.
        LilvNodes* parameters = lilv_plugin_get_value (plugin, writable);
        LilvNode* minimum = world->uri (LV2_CORE__minimum);
        LilvNode* maximum = world->uri (LV2_CORE__maximum);
        LilvNode* defaultValue = world->uri (LV2_CORE__default);
        LilvNode* portProperty = world->uri (LV2_CORE__portProperty);
        LilvNode* range = world->uri (rdfsRange);

        if (parameters != nullptr)
        {
            LILV_FOREACH (nodes, i, parameters)
            {
                const LilvNode* parameter = lilv_nodes_get (parameters, i);
                Parameter p;
                p.uri = toString (parameter);
                p.label = world->firstText (parameter, rdfsLabel);
                p.minimum = toNumber (lilv_world_get (world->world, parameter, minimum, nullptr));
                p.maximum = toNumber (lilv_world_get (world->world, parameter, maximum, nullptr));
                p.defaultValue = toNumber (lilv_world_get (world->world, parameter, defaultValue, nullptr));
                // The URI of the value's type. instantiate() keeps it for each parameter, and
                // run() picks the type of the atom it sends by it.
                LilvNode* rangeNode = lilv_world_get (world->world, parameter, range, nullptr);
                p.range = rangeNode != nullptr ? toString (rangeNode) : std::string();
                lilv_node_free (rangeNode);
                // A parameter may have several of these, so this asks for all matches where
                // lilv_world_get would give one.
                LilvNodes* properties = lilv_world_find_nodes (world->world, parameter, portProperty, nullptr);
                p.properties = toStrings (properties);
                lilv_nodes_free (properties);
                d.writableParameters.push_back (std::move (p));
            }
        }

        lilv_node_free (range);
        lilv_node_free (portProperty);
        lilv_node_free (defaultValue);
        lilv_node_free (maximum);
        lilv_node_free (minimum);
        lilv_nodes_free (parameters);
        lilv_node_free (writable);
    }

    return d;
}

//==============================================================================
struct Lv2Host::Instance::Impl
{
    // In bytes. The buffers below hold 64-bit words, so each has 65536 / 8 = 8192 elements.
    static constexpr size_t atomCapacity = 65536;

    // The world, the map and the plug-in are borrowed from Lv2Host. Only instance is owned, and
    // ~Instance frees it.
    LilvWorld* world = nullptr;
    UridMap* urids = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;

    // The options hold the addresses of these two lengths, so they must live as long as the
    // plug-in does. Impl stays in one place on the heap while its unique_ptr is moved.
    int32_t maxBlockLength = 0;
    int32_t minBlockLength = 1;
    LV2_Options_Option options[3] {};
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    // Four features and the null that ends the list. The list is used again when state is saved
    // and restored.
    const LV2_Feature* features[5] {};

    // -1 means not found. instantiate() gives out no instance while one of these is missing, so
    // run() uses them unchecked.
    int audioIn[2] { -1, -1 };
    int audioOut[2] { -1, -1 };
    int atomIn = -1, atomOut = -1;

    // Control ports the plug-in reads or writes besides audio; kept alive for the instance's life.
    std::map<std::string, uint32_t> controlPortIndex;
    // One value for each port index, whatever the port's kind. The plug-in holds pointers to these
    // elements, so the vector must not be resized once ports are connected.
    std::vector<float> controlValues;

    // Atom buffers, 64-bit aligned as the atom extension asks.
    std::vector<uint64_t> atomInBuffer = std::vector<uint64_t> (atomCapacity / 8);
    std::vector<uint64_t> atomOutBuffer = std::vector<uint64_t> (atomCapacity / 8);

    std::map<std::string, std::string> parameterRanges;   // parameter URI to its rdfs:range
    std::vector<std::pair<std::string, float>> pendingParameters;
    // An entry without a URI asks for all parameters.
    std::vector<std::optional<std::string>> pendingRequests;
    std::optional<float> tempo;
    // The first frame of the next run. It advances whether or not a tempo is set.
    int64_t framePosition = 0;
    std::function<void()> beforeRun, afterRun;

    LV2_URID urid (const char* uri) const { return urids->idFor (uri); }
};

Lv2Host::Instance::Instance (std::unique_ptr<Impl> i) : impl (std::move (i)) {}

// instantiate() activates each instance it gives out, and LV2 wants deactivate before the instance
// is freed.
Lv2Host::Instance::~Instance()
{
    if (impl->instance != nullptr)
    {
        lilv_instance_deactivate (impl->instance);
        lilv_instance_free (impl->instance);
    }
}

// Returns null for an unknown URI, a plug-in that fails to instantiate, or one without two audio
// inputs, two audio outputs and an atom port each way. maxBlockLength is announced to the plug-in
// as a limit, so later runs must stay within it.
std::unique_ptr<Lv2Host::Instance> Lv2Host::instantiate (const std::string& pluginUri, double sampleRate, int maxBlockLength)
{
    const LilvPlugin* plugin = world->findPlugin (pluginUri);

    if (plugin == nullptr)
        return nullptr;

    auto impl = std::make_unique<Instance::Impl>();
    impl->world = world->world;
    impl->urids = &world->urids;
    impl->plugin = plugin;
    impl->maxBlockLength = maxBlockLength;

    if (const auto description = describe (pluginUri))
        for (const auto& parameter : description->writableParameters)
            impl->parameterRanges[parameter.uri] = parameter.range;

    const LV2_URID atomInt = impl->urid (LV2_ATOM__Int);
    impl->options[0] = { LV2_OPTIONS_INSTANCE, 0, impl->urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &impl->maxBlockLength };
    impl->options[1] = { LV2_OPTIONS_INSTANCE, 0, impl->urid (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &impl->minBlockLength };
    // A zero key with a null value ends the option list.
    impl->options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

    impl->mapFeature = { LV2_URID__map, &world->urids.map };
    impl->unmapFeature = { LV2_URID__unmap, &world->urids.unmap };
    impl->optionsFeature = { LV2_OPTIONS__options, impl->options };
    // Carries no data: its presence is the promise that no run is longer than the announced
    // maximum.
    impl->boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    impl->features[0] = &impl->mapFeature;
    impl->features[1] = &impl->unmapFeature;
    impl->features[2] = &impl->optionsFeature;
    impl->features[3] = &impl->boundedFeature;
    impl->features[4] = nullptr;

    impl->instance = lilv_plugin_instantiate (plugin, sampleRate, impl->features);

    if (impl->instance == nullptr)
        return nullptr;

    LilvNode* audioClass = world->uri (LV2_CORE__AudioPort);
    LilvNode* atomClass = world->uri (LV2_ATOM__AtomPort);
    LilvNode* controlClass = world->uri (LV2_CORE__ControlPort);
    LilvNode* inputClass = world->uri (LV2_CORE__InputPort);

    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    // Sized before the loop takes the address of an element; growing it later would leave
    // connected ports pointing at freed memory.
    impl->controlValues.resize (numPorts, 0.0f);
    int audioIns = 0, audioOuts = 0;

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, index);
        const bool isInput = lilv_port_is_a (plugin, port, inputClass);

        if (lilv_port_is_a (plugin, port, audioClass))
        {
            // The first two audio ports of each direction become channels 0 and 1, in index order.
            // With in, out, in, out at indices 0 to 3, audioIn is {0, 2} and audioOut is {1, 3}.
            if (isInput && audioIns < 2)
                impl->audioIn[audioIns++] = (int) index;
            else if (! isInput && audioOuts < 2)
                impl->audioOut[audioOuts++] = (int) index;
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            (isInput ? impl->atomIn : impl->atomOut) = (int) index;
            // Connected once, as the atom buffers never change size; run() connects the audio
            // ports anew each time.
            lilv_instance_connect_port (impl->instance, index,
                                        isInput ? impl->atomInBuffer.data() : impl->atomOutBuffer.data());
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            // Input controls start at their defaults (the plug-in's "enabled" is 1).
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
            impl->controlValues[index] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
            lilv_node_free (defaultValue);
            // The state calls name ports by symbol, so this map leads them back to the value.
            impl->controlPortIndex[toString (lilv_port_get_symbol (plugin, port))] = index;
            lilv_instance_connect_port (impl->instance, index, &impl->controlValues[index]);
        }
    }

    lilv_node_free (inputClass);
    lilv_node_free (controlClass);
    lilv_node_free (atomClass);
    lilv_node_free (audioClass);

    if (audioIns != 2 || audioOuts != 2 || impl->atomIn < 0 || impl->atomOut < 0)
    {
        // No Instance exists yet to free this, and Impl does not do it. The plug-in has not been
        // activated, so there is nothing to deactivate.
        lilv_instance_free (impl->instance);
        impl->instance = nullptr;
        return nullptr;
    }

    lilv_instance_activate (impl->instance);
    return std::unique_ptr<Instance> (new Instance (std::move (impl)));
}

// Only queues the change: the next run() sends it at frame 0. The value is in the parameter's own
// units. Setting one parameter twice sends both values, in that order.
void Lv2Host::Instance::setParameter (const std::string& parameterUri, float plainValue)
{
    impl->pendingParameters.emplace_back (parameterUri, plainValue);
}

// Unlike the queues, the tempo stays and is sent with each run until it is changed; nullopt stops
// the transport messages.
void Lv2Host::Instance::setTempo (std::optional<float> beatsPerMinute)
{
    impl->tempo = beatsPerMinute;
}

// The hooks enclose the plug-in's run call alone, so the atom building and parsing around it,
// which allocate and lock, fall outside them. An empty function turns a hook off.
void Lv2Host::Instance::setRunHooks (std::function<void()> beforeRun, std::function<void()> afterRun)
{
    impl->beforeRun = std::move (beforeRun);
    impl->afterRun = std::move (afterRun);
}

// Without a URI this asks for all parameters. Like the changes, a request goes out once, with the
// next run().
void Lv2Host::Instance::requestValues (std::optional<std::string> propertyUri)
{
    impl->pendingRequests.push_back (std::move (propertyUri));
}

// input and output must each hold two channels of numSamples. Everything queued is sent at frame
// 0, so a change within a block needs the block split into several runs.
void Lv2Host::Instance::run (const float* const* input, float* const* output, int numSamples)
{
    auto& i = *impl;

    // The control input: this run's parameter changes and the transport, as one atom sequence.
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &i.urids->map);
    // Starts again at the head of the buffer, overwriting the previous run's sequence.
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (i.atomInBuffer.data()), Impl::atomCapacity);

    LV2_Atom_Forge_Frame sequence;
    // Unit 0 means that the event times count audio frames.
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);

    if (i.tempo.has_value())
    {
        // Each event starts with its time. The times are equal, so the order of writing is the
        // order the plug-in reads: transport, changes, then requests, which puts a request after
        // the changes queued for the same run.
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame position;
        lv2_atom_forge_object (&forge, &position, 0, i.urid (LV2_TIME__Position));
        lv2_atom_forge_key (&forge, i.urid (LV2_TIME__frame));
        lv2_atom_forge_long (&forge, i.framePosition);
        lv2_atom_forge_key (&forge, i.urid (LV2_TIME__speed));
        // Speed 1 means the transport is rolling at normal speed.
        lv2_atom_forge_float (&forge, 1.0f);
        lv2_atom_forge_key (&forge, i.urid (LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float (&forge, *i.tempo);
        lv2_atom_forge_pop (&forge, &position);
    }

    for (const auto& [parameterUri, value] : i.pendingParameters)
    {
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame set;
        lv2_atom_forge_object (&forge, &set, 0, i.urid (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, i.urid (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, i.urid (parameterUri.c_str()));
        lv2_atom_forge_key (&forge, i.urid (LV2_PATCH__value));
        // The value goes out as the type the plug-in declared: 2.6 is sent as 3 to an Int
        // parameter, and 0.4 as false to a Bool one. A parameter without a known range gets a
        // float.
        const auto range = i.parameterRanges.find (parameterUri);
        const auto type = range != i.parameterRanges.end() ? range->second : std::string();

        if (type == LV2_ATOM__Int)
            lv2_atom_forge_int (&forge, (int32_t) std::lround (value));
        else if (type == LV2_ATOM__Bool)
            lv2_atom_forge_bool (&forge, value >= 0.5f);
        else
            lv2_atom_forge_float (&forge, value);

        lv2_atom_forge_pop (&forge, &set);
    }

    // Sent once; a later run does not repeat them.
    i.pendingParameters.clear();

    for (const auto& propertyUri : i.pendingRequests)
    {
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame get;
        lv2_atom_forge_object (&forge, &get, 0, i.urid (LV2_PATCH__Get));

        // A patch:Get without a property asks for all of them.
        if (propertyUri.has_value())
        {
            lv2_atom_forge_key (&forge, i.urid (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, i.urid (propertyUri->c_str()));
        }

        lv2_atom_forge_pop (&forge, &get);
    }

    i.pendingRequests.clear();
    // Closes the sequence. The forge has been adding each write to the size of the open frames, so
    // the header now covers all events.
    lv2_atom_forge_pop (&forge, &sequence);

    // The control output: an empty chunk that tells the plug-in how much room it has.
    auto* outAtom = reinterpret_cast<LV2_Atom*> (i.atomOutBuffer.data());
    // An atom's size leaves out its own 8-byte header: 65536 - 8 = 65528. It is set before each
    // run because the plug-in writes its sequence over it.
    outAtom->size = (uint32_t) (Impl::atomCapacity - sizeof (LV2_Atom));
    outAtom->type = i.urid (LV2_ATOM__Chunk);

    for (int c = 0; c < 2; ++c)
    {
        // Connected for each run, as the caller may pass other buffers each time. LV2 takes a
        // non-const pointer even for an input, hence the cast.
        lilv_instance_connect_port (i.instance, (uint32_t) i.audioIn[c], const_cast<float*> (input[c]));
        lilv_instance_connect_port (i.instance, (uint32_t) i.audioOut[c], output[c]);
    }

    if (i.beforeRun)
        i.beforeRun();

    lilv_instance_run (i.instance, (uint32_t) numSamples);

    if (i.afterRun)
        i.afterRun();

    // Advanced after the run, so the position sent is that of the block's first sample: 0, 512,
    // 1024 for blocks of 512.
    i.framePosition += numSamples;

    // Collect the parameter values the plug-in reports back, in patch:Set messages and in patch:Put bodies.
    lastRun.clear();
    // Mapped once before the loop, as each lookup takes the map's lock; the events are then
    // compared by number.
    const LV2_URID patchSet = i.urid (LV2_PATCH__Set);
    const LV2_URID patchPut = i.urid (LV2_PATCH__Put);
    const LV2_URID patchBody = i.urid (LV2_PATCH__body);
    const LV2_URID patchProperty = i.urid (LV2_PATCH__property);
    const LV2_URID patchValue = i.urid (LV2_PATCH__value);
    const LV2_URID atomObject = i.urid (LV2_ATOM__Object);
    const LV2_URID atomUrid = i.urid (LV2_ATOM__URID);
    const LV2_URID atomFloat = i.urid (LV2_ATOM__Float);
    const LV2_URID atomInt = i.urid (LV2_ATOM__Int);
    const LV2_URID atomBool = i.urid (LV2_ATOM__Bool);
    const auto* outSequence = reinterpret_cast<const LV2_Atom_Sequence*> (i.atomOutBuffer.data());

    // A plug-in that wrote nothing leaves the Chunk type in place. lastRun is then empty, while
    // reported still has the values of earlier runs.
    if (outSequence->atom.type != i.urid (LV2_ATOM__Sequence))
        return;

    // Takes float, int and bool values as a float, with true as 1, and drops other types, unmapped
    // keys and missing values.
    auto report = [&] (Report::Message message, LV2_URID key, const LV2_Atom* value)
    {
        const char* uri = i.urids->uriFor (key);

        if (uri == nullptr || value == nullptr)
            return;

        float number = 0.0f;

        if (value->type == atomFloat)
            number = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        else if (value->type == atomInt)
            number = (float) reinterpret_cast<const LV2_Atom_Int*> (value)->body;
        else if (value->type == atomBool)
            number = reinterpret_cast<const LV2_Atom_Bool*> (value)->body != 0 ? 1.0f : 0.0f;
        else
            return;

        const char* typeUri = i.urids->uriFor (value->type);
        // reported keeps the latest value of each parameter across runs; lastRun keeps each
        // message of this run in order, repeats included, with the type it was sent as.
        reported[uri] = number;
        lastRun.push_back ({ message, uri, number, typeUri != nullptr ? typeUri : "" });
    };

    LV2_ATOM_SEQUENCE_FOREACH (outSequence, event)
    {
        if (event->body.type != atomObject)
            continue;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

        if (object->body.otype == patchSet)
        {
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            // A key that the object lacks leaves its pointer null, hence the null checks; the 0
            // ends the argument list. A Set names its parameter as a URID value.
            lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);

            if (property != nullptr && property->type == atomUrid)
                report (Report::Message::set, reinterpret_cast<const LV2_Atom_URID*> (property)->body, value);
        }
        else if (object->body.otype == patchPut)
        {
            // In a Put the parameters are the keys of the body object themselves, so one message
            // can report many.
            const LV2_Atom* body = nullptr;
            lv2_atom_object_get (object, patchBody, &body, 0);

            if (body != nullptr && body->type == atomObject)
                LV2_ATOM_OBJECT_FOREACH (reinterpret_cast<const LV2_Atom_Object*> (body), property)
                    report (Report::Message::put, property->key, &property->value);
        }
    }
}

// Saves through lilv, which gathers the plug-in's own state and the control port values into one
// Turtle text. Returns empty text when either step fails.
std::string Lv2Host::Instance::saveStateAsTurtle()
{
    auto& i = *impl;

    // A C callback can capture nothing, so the Impl comes in as userData. The pointer returned
    // leads into controlValues, where the ports are connected.
    auto getPortValue = [] (const char* symbol, void* userData, uint32_t* size, uint32_t* type) -> const void*
    {
        auto& self = *static_cast<Impl*> (userData);
        const auto found = self.controlPortIndex.find (symbol);

        if (found == self.controlPortIndex.end())
        {
            *size = 0;
            *type = 0;
            return nullptr;
        }

        *size = sizeof (float);
        *type = self.urid (LV2_ATOM__Float);
        return &self.controlValues[found->second];
    };

    LilvState* state = lilv_state_new_from_instance (i.plugin, i.instance, &i.urids->map, nullptr, nullptr, nullptr, nullptr,
                                                     getPortValue, &i, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, i.features);

    if (state == nullptr)
        return {};

    // The state needs a subject URI to be written as Turtle.
    char* text = lilv_state_to_string (i.world, &i.urids->map, &i.urids->unmap, state, "urn:brivox-test:session-state", nullptr);
    std::string result = text != nullptr ? text : "";
    // lilv allocated the text, so it is lilv's to free, once copied.
    lilv_free (text);
    lilv_state_free (state);
    return result;
}

// False means that the text could not be read as a state. True does not say that the plug-in
// accepted each value, as lilv_state_restore returns nothing.
bool Lv2Host::Instance::restoreStateFromTurtle (const std::string& turtle)
{
    auto& i = *impl;
    LilvState* state = lilv_state_new_from_string (i.world, &i.urids->map, turtle.c_str());

    if (state == nullptr)
        return false;

    // Writes where the control port is connected, so the plug-in reads the value in its next run.
    // Unknown symbols and values that are not the size of a float are passed over.
    auto setPortValue = [] (const char* symbol, void* userData, const void* value, uint32_t size, uint32_t)
    {
        auto& self = *static_cast<Impl*> (userData);
        const auto found = self.controlPortIndex.find (symbol);

        if (found != self.controlPortIndex.end() && size == sizeof (float))
            std::memcpy (&self.controlValues[found->second], value, sizeof (float));
    };

    lilv_state_restore (state, i.instance, setPortValue, &i, 0, i.features);
    lilv_state_free (state);
    return true;
}

// Calls the plug-in's save function directly, without lilv's state in between, so the result holds
// the keys and bytes the plug-in stores and no port values. Empty when it has no state interface.
std::map<std::string, std::string> Lv2Host::Instance::storedProperties()
{
    auto& i = *impl;
    std::map<std::string, std::string> properties;

    const auto* stateInterface = static_cast<const LV2_State_Interface*> (
        lilv_instance_get_extension_data (i.instance, LV2_STATE__interface));

    if (stateInterface == nullptr || stateInterface->save == nullptr)
        return properties;

    // Carries both references through the single handle that the store callback receives.
    struct Context
    {
        Impl& impl;
        std::map<std::string, std::string>& properties;
    } context { i, properties };

    auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t) -> LV2_State_Status
    {
        auto& c = *static_cast<Context*> (handle);
        const char* keyUri = c.impl.urids->uriFor (key);

        if (keyUri == nullptr)
            return LV2_STATE_ERR_UNKNOWN;

        // Copied by size and not up to the first zero, so binary values stay whole. A string abc
        // arrives as 4 bytes and is kept as 3.
        std::string text (static_cast<const char*> (value), size);

        // Strings are stored with their terminating zero.
        if (type == c.impl.urid (LV2_ATOM__String) && ! text.empty() && text.back() == '\0')
            text.pop_back();

        // A key stored twice keeps its last value.
        c.properties[keyUri] = text;
        return LV2_STATE_SUCCESS;
    };

    stateInterface->save (lilv_instance_get_handle (i.instance), store, &context,
                          LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, i.features);
    return properties;
}

namespace
{
    // Owns the editor's library and its handle. Each may be missing, because openEditor also drops
    // a half-opened editor through this destructor.
    class Lv2Editor final : public Lv2Host::Instance::Editor
    {
    public:
        ~Lv2Editor() override
        {
            // Before dlclose, since the cleanup code is in that library.
            if (descriptor != nullptr && handle != nullptr)
                descriptor->cleanup (handle);

            if (library != nullptr)
                ::dlclose (library);
        }

        void idle() override
        {
            // An editor without the idle interface gets no call, and the result of the call is not
            // passed on.
            if (idleInterface != nullptr)
                idleInterface->idle (handle);
        }

        void* library = nullptr;
        const LV2UI_Descriptor* descriptor = nullptr;
        LV2UI_Handle handle = nullptr;
        const LV2UI_Idle_Interface* idleInterface = nullptr;
        // Members and not locals of openEditor, so the pointers given to the editor stay valid for
        // as long as it lives.
        LV2_Feature instanceFeature {}, parentFeature {}, mapFeature {};
        const LV2_Feature* features[4] {};
    };
}

// Opens the first UI the plug-in lists, inside the given X11 window. Returns null when there is
// none or when loading, finding or instantiating it fails.
std::unique_ptr<Lv2Host::Instance::Editor> Lv2Host::Instance::openEditor (unsigned long parentWindow)
{
    LilvUIs* uis = lilv_plugin_get_uis (impl->plugin);
    const LilvUI* ui = nullptr;

    LILV_FOREACH (uis, it, uis)
    {
        ui = lilv_uis_get (uis, it);
        break;
    }

    if (ui == nullptr)
    {
        lilv_uis_free (uis);
        return nullptr;
    }

    // The UI's nodes go with the collection, so the URI and both paths are copied before
    // lilv_uis_free. The parsed paths are separate allocations and are freed on their own.
    const std::string uiUri = lilv_node_as_uri (lilv_ui_get_uri (ui));
    char* binaryPath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
    char* bundlePath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
    const std::string binary = binaryPath != nullptr ? binaryPath : "";
    const std::string bundle = bundlePath != nullptr ? bundlePath : "";
    lilv_free (binaryPath);
    lilv_free (bundlePath);
    lilv_uis_free (uis);

    auto editor = std::make_unique<Lv2Editor>();
    // RTLD_NOW makes a missing symbol fail here and not in a later call; RTLD_LOCAL keeps the
    // editor's symbols out of the lookups of libraries loaded afterwards.
    editor->library = ::dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (editor->library == nullptr)
        return nullptr;

    using DescriptorFunction = const LV2UI_Descriptor* (*) (uint32_t);
    const auto descriptorFunction = reinterpret_cast<DescriptorFunction> (::dlsym (editor->library, "lv2ui_descriptor"));

    // The library lists its descriptors by index until it returns null. The URI picks the right
    // one, as a library may hold several. Without the entry point the loop does not start and the
    // descriptor stays null.
    for (uint32_t i = 0; descriptorFunction != nullptr && editor->descriptor == nullptr; ++i)
    {
        const auto* candidate = descriptorFunction (i);

        if (candidate == nullptr)
            break;

        if (uiUri == candidate->URI)
            editor->descriptor = candidate;
    }

    if (editor->descriptor == nullptr)
        return nullptr;

    // Gives the editor the running plug-in's own handle, so the two can work together directly
    // within this process.
    editor->instanceFeature = { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (impl->instance) };
    // The window id itself travels in the data pointer; it is not an address to read from.
    editor->parentFeature = { LV2_UI__parent, reinterpret_cast<void*> (static_cast<uintptr_t> (parentWindow)) };
    editor->mapFeature = { LV2_URID__map, &impl->urids->map };
    editor->features[0] = &editor->instanceFeature;
    editor->features[1] = &editor->parentFeature;
    editor->features[2] = &editor->mapFeature;
    editor->features[3] = nullptr;

    LV2UI_Widget widget = nullptr;
    // The write function does nothing, so values the editor sends through ports are dropped, and
    // it needs no controller.
    editor->handle = editor->descriptor->instantiate (editor->descriptor, lilv_node_as_uri (lilv_plugin_get_uri (impl->plugin)),
                                                      bundle.c_str(), [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {},
                                                      nullptr, &widget, editor->features);

    if (editor->handle == nullptr)
        return nullptr;

    // extension_data is optional in a descriptor. Without it, or without the interface, idle()
    // does nothing.
    if (editor->descriptor->extension_data != nullptr)
        editor->idleInterface = static_cast<const LV2UI_Idle_Interface*> (editor->descriptor->extension_data (LV2_UI__idleInterface));

    return editor;
}
