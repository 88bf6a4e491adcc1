/*
 * The constructor binds a loopback port, then opens connections to it that nobody accepts until
 * one stays pending. Any failure on the way returns early with the queue not marked as full, so
 * callers must check isRunning before using the port. The destructor closes whatever was opened by
 * then.
 */
#include "signup/UnacceptingListener.h"

#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    // Reads the flags first so that the others on the handle are kept.
    bool setNonBlocking (int handle)
    {
        const int flags = ::fcntl (handle, F_GETFL, 0);
        return flags >= 0 && ::fcntl (handle, F_SETFL, flags | O_NONBLOCK) == 0;
    }

    // A finished connect makes the socket writable; a timeout makes poll return 0, which gives
    // false.
    bool becomesWritable (int handle, int timeoutMs)
    {
        pollfd entry { handle, POLLOUT, 0 };
        return ::poll (&entry, 1, timeoutMs) > 0;
    }
}

UnacceptingListener::UnacceptingListener()
{
    listenerHandle = ::socket (AF_INET, SOCK_STREAM, 0);

    // The port stays 0, so the system picks a free one; getsockname then writes it back for the
    // connects below.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);

    // A backlog of 0 leaves room for one finished connection in the accept queue.
    if (listenerHandle < 0
        || ::bind (listenerHandle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listenerHandle, 0) != 0
        || ::getsockname (listenerHandle, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        return;

    port = ntohs (address.sin_port);

    // Connect until one attempt no longer completes: from then on the system drops new attempts.
    for (int attempt = 0; attempt < 8 && ! queueFull; ++attempt)
    {
        const int filler = ::socket (AF_INET, SOCK_STREAM, 0);

        if (filler < 0 || ! setNonBlocking (filler))
        {
            if (filler >= 0)
                ::close (filler);

            return;
        }

        // Stored before connecting, so the destructor closes it whichever way the loop ends.
        fillerHandles.push_back (filler);
        const int result = ::connect (filler, reinterpret_cast<sockaddr*> (&address), sizeof (address));

        if (result != 0 && errno != EINPROGRESS)
            return;

        // With room for one connection, the first filler becomes writable, the second is still
        // pending after 300 ms, and the loop stops there.
        if (result != 0 && ! becomesWritable (filler, 300))
            queueFull = true;
    }
}

UnacceptingListener::~UnacceptingListener()
{
    for (auto handle : fillerHandles)
        ::close (handle);

    if (listenerHandle >= 0)
        ::close (listenerHandle);
}
