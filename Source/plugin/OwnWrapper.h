#pragma once

namespace brivox
{
    /** Our own plug-in wrappers (the CLAP one) announce themselves here before they create a processor, as the
        framework's wrappers do through juce::PluginHostType, for which the framework has no CLAP value: a
        processor then knows that it runs inside a plug-in and not in a tool or a test. Any thread. */
    void announceOwnPluginWrapper() noexcept;

    /** Whether one of our own wrappers has announced itself in this process. */
    bool isInsideOwnPluginWrapper() noexcept;
}
