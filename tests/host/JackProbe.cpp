/*
 * Connects to a JACK server as a client that sends generated noise out of two ports and stores
 * what arrives on two others. The constructor sets up the buffers, ports and callback, after which
 * JACK calls process on its own thread for each audio cycle. Callers wait for the other client's
 * ports, connect through them and then record. The control thread and the callback share two
 * atomics: a flag that opens the recording and a frame count that is both write position and
 * recorded length.
 */
#include "JackProbe.h"

#include <jack/jack.h>

#include <cerrno>
#include <chrono>
#include <thread>

JackProbe::JackProbe (const std::string& serverName)
{
    // Connection attempts while the server starts fail by design; libjack would print each one.
    jack_set_error_function ([] (const char*) {});
    jack_set_info_function ([] (const char*) {});

    // Both recordings get their full size here, so the audio callback only writes into existing
    // memory and never allocates.
    for (auto& channel : playedSamples)
        channel.assign ((size_t) capacity, 0.0f);

    for (auto& channel : receivedSamples)
        channel.assign ((size_t) capacity, 0.0f);

    jack_status_t status {};
    // A failed connection leaves the client null, which the other methods check or callers see
    // through isOpen. The server name is the extra argument that JackServerName calls for.
    client = jack_client_open ("brivox-probe", (jack_options_t) (JackNoStartServer | JackServerName), &status,
                               serverName.c_str());

    if (client == nullptr)
        return;

    const char* names[2][2] { { "play_1", "play_2" }, { "listen_1", "listen_2" } };

    for (int c = 0; c < 2; ++c)
    {
        outputs[c] = jack_port_register (client, names[0][c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        inputs[c] = jack_port_register (client, names[1][c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }

    // The callback has to be set before activation, since JACK may call it as soon as the client
    // is active.
    jack_set_process_callback (client, processCallback, this);

    if (jack_activate (client) != 0)
    {
        jack_client_close (client);
        client = nullptr;
    }
}

JackProbe::~JackProbe()
{
    if (client != nullptr)
    {
        // Deactivating first stops the callbacks, which use the members that are destroyed after
        // this body.
        jack_deactivate (client);
        jack_client_close (client);
    }
}

double JackProbe::sampleRate() const noexcept
{
    return client != nullptr ? (double) jack_get_sample_rate (client) : 0.0;
}

// Polls every 50 ms. The ports are checked before the deadline, so a timeout of 0 still looks
// once; an empty list succeeds at once on an open client.
bool JackProbe::waitForPorts (const std::vector<std::string>& portNames, int timeoutMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (client != nullptr)
    {
        bool all = true;

        for (const auto& name : portNames)
            all = all && jack_port_by_name (client, name.c_str()) != nullptr;

        if (all)
            return true;

        if (std::chrono::steady_clock::now() >= end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return false;
}

bool JackProbe::connectThrough (const std::string& clientName)
{
    if (client == nullptr)
        return false;

    // Connecting twice is fine: JACK answers EEXIST for a connection that is already there.
    auto connect = [this] (const std::string& from, const std::string& to)
    {
        const int result = jack_connect (client, from.c_str(), to.c_str());
        return result == 0 || result == EEXIST;
    };

    bool ok = true;

    for (int c = 0; c < 2; ++c)
    {
        const auto index = std::to_string (c + 1);
        // The call stands before "&& ok", so a failed connection does not stop the remaining ones
        // from being tried.
        ok = connect (jack_port_name (outputs[c]), clientName + ":in_" + index) && ok;
        ok = connect (clientName + ":out_" + index, jack_port_name (inputs[c])) && ok;
    }

    return ok;
}

void JackProbe::record (int milliseconds)
{
    // The count goes back to 0 before the flag opens, so the first recording callback starts at
    // frame 0.
    recordedFrames.store (0);
    recording.store (true);
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
    recording.store (false);
    // Let a callback in flight finish before the recordings are read.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
}

int JackProbe::processCallback (unsigned int numFrames, void* self)
{
    return static_cast<JackProbe*> (self)->process (numFrames);
}

int JackProbe::process (unsigned int numFrames)
{
    float* out[2] { static_cast<float*> (jack_port_get_buffer (outputs[0], numFrames)),
                    static_cast<float*> (jack_port_get_buffer (outputs[1], numFrames)) };
    const float* in[2] { static_cast<const float*> (jack_port_get_buffer (inputs[0], numFrames)),
                         static_cast<const float*> (jack_port_get_buffer (inputs[1], numFrames)) };

    const bool isRecording = recording.load();
    int frame = recordedFrames.load();

    for (unsigned int i = 0; i < numFrames; ++i)
    {
        for (int c = 0; c < 2; ++c)
        {
            // Uniform noise in [-0.3, 0.3) from a 32-bit linear congruential generator.
            noiseState = noiseState * 1664525u + 1013904223u;
            out[c][i] = 0.6f * ((float) (noiseState >> 8) / 16777216.0f) - 0.3f;
        }

        // Past 480000 frames (10 s at 48 kHz, 5 s at 96 kHz) the noise plays on, but nothing more
        // is stored.
        if (isRecording && frame < capacity)
        {
            for (int c = 0; c < 2; ++c)
            {
                playedSamples[c][(size_t) frame] = out[c][i];
                receivedSamples[c][(size_t) frame] = in[c][i];
            }

            ++frame;
        }
    }

    // A callback that saw the flag closed must not write its old count back over the reset in
    // record.
    if (isRecording)
        recordedFrames.store (frame);

    return 0;
}
