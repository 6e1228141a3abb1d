// What every stream through PipeWire shares: the library set up once per
// process, a connection to the daemon on a thread loop of its own, and the
// loop's lock held for a scope.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct pw_thread_loop;
struct pw_core;
struct pw_stream;
struct pw_time;
struct spa_data;
struct spa_pod;

namespace orlentis::media {

// Sets the PipeWire library up, once; any thread may call it.
void initPipeWire();

// Where the PipeWire daemon behind a PulseAudio server listens, from the
// server's name and address: nothing when the server is not PipeWire's,
// empty for PipeWire's default. Their sockets sit side by side in one runtime
// folder (…/pulse/native and …/pipewire-0).
std::optional<QByteArray> pipeWireBehind(const char* serverName, QByteArray pulseAddress);

// The format every sound stream here asks for: interleaved 32-bit float at
// `rate`, mono or stereo, as a stream's EnumFormat parameter.
class FloatSoundFormat {
public:
    FloatSoundFormat(int rate, int channels);
    const spa_pod* pod() const { return m_pod; }

private:
    unsigned char m_buffer[1024];
    const spa_pod* m_pod = nullptr;
};

// How long after its cycle began the graph plays the first sample of the
// buffer a playback stream fills now (its time read in the same call): after
// what the stream still has queued (`frameBytes` a frame, at `rate`), what
// its converter holds from buffers before, and the graph's delay.
double playbackAhead(const pw_time& time, int frameBytes, int rate);

// Where a playback stream fills the buffer whose first data is `data`: its
// mapped samples, and the frames (of `frameBytes`) it holds, at most those
// the graph asked for (`requested`, 0: not said). Nothing where its memory
// or its chunk is missing: it is marked empty then, to go back as it is
// (a buffer not given back is lost to the stream for good).
struct PlaybackRoom {
    float* samples = nullptr;
    uint32_t frames = 0;
};
std::optional<PlaybackRoom> playbackRoom(spa_data& data, uint64_t requested, int frameBytes);

class PipeWireLoopLock {
public:
    explicit PipeWireLoopLock(pw_thread_loop* loop);
    ~PipeWireLoopLock();
    PipeWireLoopLock(const PipeWireLoopLock&) = delete;
    PipeWireLoopLock& operator=(const PipeWireLoopLock&) = delete;

private:
    pw_thread_loop* m_loop;
};

class PipeWireConnection {
public:
    PipeWireConnection();
    // Stops the loop, then destroys the stream and the connection.
    ~PipeWireConnection();
    PipeWireConnection(const PipeWireConnection&) = delete;
    PipeWireConnection& operator=(const PipeWireConnection&) = delete;

    // Connects to the daemon listening at `socket` (its default when empty)
    // on a loop thread named `thread`; false when none answers. `broke` is
    // told, on the loop's thread, of an error that ends the connection.
    bool open(const QByteArray& socket, const char* thread, std::function<void(const char*)> broke);
    pw_thread_loop* loop() const;
    pw_core* core() const;
    // The stream made on the connection, destroyed with it.
    void own(pw_stream* stream);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace orlentis::media
