#pragma once

#include <vector>

/** A loopback TCP port whose listener never accepts and whose accept queue is already full, so that the
    system drops every further connection attempt, as a firewall that swallows packets would. */
class UnacceptingListener
{
public:
    UnacceptingListener();
    ~UnacceptingListener();

    bool isRunning() const noexcept { return port > 0 && queueFull; }
    int getPort() const noexcept { return port; }

private:
    int listenerHandle = -1;
    std::vector<int> fillerHandles;
    int port = 0;
    bool queueFull = false;
};
