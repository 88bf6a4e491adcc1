// The CLAP module's entry point and its factory of one plug-in.
#include "plugin/OwnWrapper.h"
#include "plugin/clap/ClapPlugin.h"

#include <cstring>

namespace brivox
{
    namespace
    {
        // The null ends the list, which carries no count.
        const char* const features[] { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_MONO,
                                       CLAP_PLUGIN_FEATURE_STEREO, nullptr };

        // Handed to the host by address, and its id is compared in the factory below, so it has
        // static storage and stays constant.
        const clap_plugin_descriptor_t descriptor {
            CLAP_VERSION_INIT,
            BRIVOX_CLAP_ID,
            JucePlugin_Name,
            JucePlugin_Manufacturer,
            BRIVOX_COMPANY_WEBSITE,
            "",
            "",
            JucePlugin_VersionString,
            "Random chains of twelve audio effects, named by a roll number",
            features
        };

        const clap_plugin_factory_t factory {
            [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
            [] (const clap_plugin_factory_t*, uint32_t index) { return index == 0 ? &descriptor : nullptr; },
            [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId) -> const clap_plugin_t*
            {
                // A null pointer, an incompatible CLAP version or a foreign id yields no plug-in,
                // and then nothing is announced or allocated.
                if (host == nullptr || pluginId == nullptr || ! clap_version_is_compatible (host->clap_version)
                    || std::strcmp (pluginId, descriptor.id) != 0)
                    return nullptr;

                // Before the processor exists, so that it knows it runs in a plug-in.
                announceOwnPluginWrapper();
                // Allocated with new because the host keeps using the returned struct long after
                // this call.
                return (new ClapPlugin (*host, descriptor))->getClapPlugin();
            }
        };
    }
}

extern "C"
{
    // A const object at namespace scope has internal linkage in C++. This extern declaration comes
    // first so that the host can find the symbol in the module.
    CLAP_EXPORT extern const clap_plugin_entry_t clap_entry;

    const clap_plugin_entry_t clap_entry {
        CLAP_VERSION_INIT,
        [] (const char*) { return true; },
        [] () {},
        [] (const char* factoryId) -> const void*
        {
            return factoryId != nullptr && std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0 ? &brivox::factory : nullptr;
        }
    };
}
