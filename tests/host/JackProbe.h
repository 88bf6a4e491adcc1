#pragma once

#include <atomic>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

/** A JACK client that plays deterministic stereo noise into another client's inputs and records that
    client's outputs, frame by frame alongside what it played. */
class JackProbe
{
public:
    /** Connects to the named JACK server (never starts one). */
    explicit JackProbe (const std::string& serverName);
    ~JackProbe();

    JackProbe (const JackProbe&) = delete;
    JackProbe& operator= (const JackProbe&) = delete;

    bool isOpen() const noexcept { return client != nullptr; }
    double sampleRate() const noexcept;

    /** True once every named port exists, within timeoutMs. */
    bool waitForPorts (const std::vector<std::string>& portNames, int timeoutMs) const;

    /** Our outputs to <name>:in_1/in_2, its out_1/out_2 to our inputs. */
    bool connectThrough (const std::string& clientName);

    /** Plays and records for the given time; the recordings start together. */
    void record (int milliseconds);

    const std::vector<float>& played (int channel) const { return playedSamples[channel]; }
    const std::vector<float>& received (int channel) const { return receivedSamples[channel]; }
    int recordedLength() const noexcept { return recordedFrames.load(); }

private:
    static int processCallback (unsigned int numFrames, void* self);
    int process (unsigned int numFrames);

    jack_client_t* client = nullptr;
    jack_port_t* outputs[2] {};
    jack_port_t* inputs[2] {};

    static constexpr int capacity = 48000 * 10;
    std::vector<float> playedSamples[2];
    std::vector<float> receivedSamples[2];
    std::atomic<bool> recording { false };
    std::atomic<int> recordedFrames { 0 };
    unsigned int noiseState = 12345u;
};
