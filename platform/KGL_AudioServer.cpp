#include "platform/KGL_AudioServer.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <sys/time.h>

namespace {
// What we ask the server to hold for us. The position does not depend on it; a
// smaller buffer ran dry now and then on a busy machine, when the server's thread
// waited too long for a core to write the next part.
constexpr uint32_t kServerBufferMilliseconds = 250;

void Unref(pa_operation* operation)
{
    if (operation)
        pa_operation_unref(operation);
}

class ServerAudioOutput : public AudioOutput {
public:
    explicit ServerAudioOutput(std::function<uint64_t()> clock) : now(std::move(clock)) {}
    ~ServerAudioOutput() override { Close(); }

    bool Open(const AudioFormat& wanted, AudioPull puller, AudioPosition& where, std::string& error) override
    {
        format = wanted;
        pull = std::move(puller);
        position = &where;
        loop = pa_threaded_mainloop_new();
        if (!loop) {
            error = "cannot start the sound server's event loop";
            return false;
        }
        if (pa_threaded_mainloop_start(loop) < 0) {
            error = "cannot start the sound server's event loop";
            Close();
            return false;
        }
        pa_threaded_mainloop_lock(loop);
        if (!Connect()) {
            error = "no sound server";
            pa_threaded_mainloop_unlock(loop);
            Close();
            return false;
        }
        const bool connected = WaitForContext();
        if (connected)
            NewStream();
        const bool ready = connected && stream && WaitForStream();
        if (!ready)
            error = std::string("sound server: ") + pa_strerror(pa_context_errno(context));
        else
            NameServer();
        pa_threaded_mainloop_unlock(loop);
        if (!ready)
            Close();
        return ready;
    }

    void Restart() override
    {
        NewStream();
    }

    void SetPlaying(bool play) override
    {
        Hold();
        playing = play;
        if (stream && pa_stream_get_state(stream) == PA_STREAM_READY)
            Unref(pa_stream_cork(stream, playing ? 0 : 1, nullptr, nullptr));
        Release();
    }

    void Update() override
    {
        Hold();
        NoteLoss();
        if (stream && pa_stream_get_state(stream) == PA_STREAM_READY) {
            Feed(pa_stream_writable_size(stream));
            if (drained)
                position->Report(handed, 0, now());
            else if (TimingKnown())
                Report(*pa_stream_get_timing_info(stream));
        }
        Release();
    }

    void Hold() override
    {
        if (loop)
            pa_threaded_mainloop_lock(loop);
    }
    void Release() override
    {
        if (loop)
            pa_threaded_mainloop_unlock(loop);
    }

    void Close() override
    {
        if (!loop)
            return;
        pa_threaded_mainloop_lock(loop);
        DropStream();
        DropContext();
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }

    std::string Name() const override { return name; }

    bool Lost() const override { return lost; }
    uint64_t DeviceBytes() const override { return heldByDevice; }
    std::string LostReason() const override { return lostReason; }

    bool Reconnect() override
    {
        if (!lost || !loop)
            return !lost;
        Hold();
        if (context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            DropContext();
        const uint64_t at = now();
        if (!context && at >= nextAttempt) {
            nextAttempt = at + kReconnectMicroseconds;
            Connect();
        }
        const bool answered = context && pa_context_get_state(context) == PA_CONTEXT_READY;
        if (answered) {
            lost = false;
            NameServer();
        }
        Release();
        return answered;
    }

private:
    // Starts connecting to the server the environment names (never starting one); false when that fails at once.
    bool Connect()
    {
        pa_proplist* names = pa_proplist_new();
        pa_proplist_sets(names, PA_PROP_APPLICATION_NAME, kAudioApplicationName);
        pa_proplist_sets(names, PA_PROP_APPLICATION_ID, kAudioApplicationName);
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), kAudioApplicationName, names);
        pa_proplist_free(names);
        if (!context)
            return false;
        pa_context_set_state_callback(context, Signal, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            DropContext();
            return false;
        }
        return true;
    }

    void DropContext()
    {
        if (!context)
            return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    void NameServer()
    {
        const char* server = pa_context_get_server(context);
        name = std::string("sound server ") + (server ? server : "");
    }

    // A server that went away (or failed our stream) leaves nothing to play on: the
    // stream and the connection are dropped, and Lost says so. While held.
    void NoteLoss()
    {
        if (lost || !context)
            return;
        const bool contextFailed = !PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
        const bool streamFailed = stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream));
        if (!contextFailed && !streamFailed)
            return;
        lostReason = pa_strerror(pa_context_errno(context));
        DropStream();
        DropContext();
        lost = true;
        nextAttempt = now() + kReconnectMicroseconds;
    }

    static void Signal(pa_context*, void* self)
    {
        pa_threaded_mainloop_signal(static_cast<ServerAudioOutput*>(self)->loop, 0);
    }
    // A stream that becomes ready takes the playing state asked for while it was being set up.
    static void StreamSignal(pa_stream* s, void* self)
    {
        ServerAudioOutput& output = *static_cast<ServerAudioOutput*>(self);
        if (s == output.stream && pa_stream_get_state(s) == PA_STREAM_READY)
            Unref(pa_stream_cork(s, output.playing ? 0 : 1, nullptr, nullptr));
        pa_threaded_mainloop_signal(output.loop, 0);
    }
    // The server played the stream's last byte: nothing of it is pending any more (the
    // latency it goes on reporting is the sink's own, with none of our bytes in it).
    static void Drained(pa_stream* s, int success, void* self)
    {
        ServerAudioOutput& output = *static_cast<ServerAudioOutput*>(self);
        if (s == output.stream && success)
            output.drained = true;
    }
    static void WriteRequest(pa_stream* s, size_t bytes, void* self)
    {
        ServerAudioOutput& output = *static_cast<ServerAudioOutput*>(self);
        if (s == output.stream)
            output.Feed(bytes);
    }

    void Report(const pa_timing_info& timing)
    {
        heldByDevice = timing.sink_usec * static_cast<uint64_t>(format.BytesPerSecond()) / 1000000u;
        position->Report(handed, Pending(timing), now());
    }

    // Until the server has answered about this stream's own bytes, its latency means nothing.
    bool TimingKnown() const
    {
        const pa_timing_info* timing = pa_stream_get_timing_info(stream);
        return timing && !timing->write_index_corrupt && !timing->read_index_corrupt && timing->read_index > 0;
    }

    // What the server's last snapshot of this stream leaves unheard now: what it had
    // read of our bytes, less what its device still held, plus what played since while
    // it plays. Straight from the snapshot: libpulse's smoothed stream time runs hundreds
    // of milliseconds ahead while a deep device fills at the start.
    uint64_t Pending(const pa_timing_info& timing) const
    {
        const uint64_t bytesPerSecond = static_cast<uint64_t>(format.BytesPerSecond());
        const uint64_t deviceBytes = timing.sink_usec * bytesPerSecond / 1000000u;
        const uint64_t elapsed = MicrosecondsSince(timing.timestamp) * bytesPerSecond / 1000000u;
        return PendingFromSnapshot(handed, timing.read_index, deviceBytes, timing.playing != 0, elapsed);
    }

    // Time since a snapshot's wall-clock stamp, within 0..2 s should the wall clock be set meanwhile.
    static uint64_t MicrosecondsSince(const timeval& stamp)
    {
        timeval now{};
        gettimeofday(&now, nullptr);
        const int64_t micros = (static_cast<int64_t>(now.tv_sec) - stamp.tv_sec) * 1000000 + (now.tv_usec - stamp.tv_usec);
        return static_cast<uint64_t>(std::clamp<int64_t>(micros, 0, 2000000));
    }

    bool WaitForContext()
    {
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY)
                return true;
            if (!PA_CONTEXT_IS_GOOD(state))
                return false;
            pa_threaded_mainloop_wait(loop);
        }
    }

    bool WaitForStream()
    {
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY)
                return true;
            if (!PA_STREAM_IS_GOOD(state))
                return false;
            pa_threaded_mainloop_wait(loop);
        }
    }

    // A fresh stream: its byte count and its clock start at 0, and nothing of the
    // run before is left in the server.
    void NewStream()
    {
        DropStream();
        handed = 0;
        triggered = false;
        drained = false;
        if (!context || pa_context_get_state(context) != PA_CONTEXT_READY)
            return;
        const pa_sample_spec spec{PA_SAMPLE_S16NE, static_cast<uint32_t>(format.rate),
                                  static_cast<uint8_t>(format.channels)};
        pa_proplist* names = pa_proplist_new();
        pa_proplist_sets(names, PA_PROP_MEDIA_NAME, AudioStreamTitle().c_str());
        stream = pa_stream_new_with_proplist(context, AudioStreamTitle().c_str(), &spec, nullptr, names);
        pa_proplist_free(names);
        if (!stream)
            return;
        pa_stream_set_state_callback(stream, StreamSignal, this);
        pa_stream_set_write_callback(stream, WriteRequest, this);
        pa_buffer_attr buffer;
        buffer.maxlength = static_cast<uint32_t>(-1);
        buffer.tlength = static_cast<uint32_t>(format.BytesPerSecond() / 1000) * kServerBufferMilliseconds;
        buffer.prebuf = static_cast<uint32_t>(-1);
        buffer.minreq = static_cast<uint32_t>(-1);
        buffer.fragsize = static_cast<uint32_t>(-1);
        const int flags = PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY |
                          (playing ? 0 : PA_STREAM_START_CORKED);
        if (pa_stream_connect_playback(stream, nullptr, &buffer, static_cast<pa_stream_flags_t>(flags), nullptr,
                                       nullptr) < 0)
            DropStream();
    }

    void DropStream()
    {
        if (!stream)
            return;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    // Writes up to `wanted` bytes of what the player has; once the music is all out,
    // the server is told to play what it holds even if that is less than it waits for.
    void Feed(size_t wanted)
    {
        while (wanted > 0) {
            void* data = nullptr;
            size_t size = wanted;
            if (pa_stream_begin_write(stream, &data, &size) < 0 || !data || size == 0)
                return;
            const AudioPulled pulled = pull(static_cast<uint8_t*>(data), size);
            if (pulled.bytes == 0)
                pa_stream_cancel_write(stream);
            else if (pa_stream_write(stream, data, pulled.bytes, nullptr, 0, PA_SEEK_RELATIVE) == 0)
                handed += pulled.bytes;
            if (pulled.ended && !triggered) {
                Unref(pa_stream_trigger(stream, nullptr, nullptr));
                Unref(pa_stream_drain(stream, Drained, this));
                triggered = true;
            }
            if (pulled.bytes < size)
                return;
            wanted -= std::min(wanted, pulled.bytes);
        }
    }

    std::function<uint64_t()> now;
    AudioFormat format;
    AudioPull pull;
    AudioPosition* position = nullptr;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    uint64_t handed = 0;  // bytes written to this stream
    uint64_t heldByDevice = 0;  // bytes the server's device held at the last report
    bool playing = false;
    bool triggered = false;  // the music is all written: the server was told to play it out
    bool drained = false;    // and has played it out
    std::string name = "sound server";
    bool lost = false;
    std::string lostReason;
    uint64_t nextAttempt = 0;  // no new connection is tried before this time (microseconds on `now`)
};
} // namespace

std::unique_ptr<AudioOutput> MakeServerAudioOutput(std::function<uint64_t()> now)
{
    return std::make_unique<ServerAudioOutput>(std::move(now));
}
