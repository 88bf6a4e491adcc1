/*
 * Holds one process-wide flag that a wrapper raises and processors read; nothing here lowers it
 * again.
 */
#include "plugin/OwnWrapper.h"

#include <atomic>

namespace brivox
{
    namespace
    {
        std::atomic<bool> ownWrapperAnnounced { false };
    }

    void announceOwnPluginWrapper() noexcept
    {
        ownWrapperAnnounced.store (true);
    }

    bool isInsideOwnPluginWrapper() noexcept
    {
        return ownWrapperAnnounced.load();
    }
}
