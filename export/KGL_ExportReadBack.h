#pragma once
// The frames of a run read back from the driver and handed on, in order, by a thread of their
// own, so that writing a frame (to ffmpeg's pipe, to a PNG file) runs while the next ones are
// drawn. The frames go through a ring of kSlots buffers: pixel buffer objects mapped for as long
// as they live where the context has them (GL_ARB_buffer_storage), plain memory read with
// glReadPixels otherwise. A frame waits for a free buffer when the writer is kSlots frames
// behind, so memory stays at kSlots frames however slow the writer is. Frames are BGRA with the
// bottom row first (the driver's own order, which ffmpeg takes as it is and turns over for free).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

class FrameTarget;

class ExportReadBack {
public:
    static constexpr int kBytesPerPixel = 4;
    static constexpr int kSlots = 3;
    // Called on the writer thread with each frame and the tag it was read with, in the order they
    // were read; false stops the hand-over (no later frame is handed on, Read returns false).
    using Sink = std::function<bool(std::span<const uint8_t> pixels, uint64_t tag)>;

    explicit ExportReadBack(Sink sink);
    virtual ~ExportReadBack();  // stops the writer; needs the context that read the frames to be current
    ExportReadBack(const ExportReadBack&) = delete;
    ExportReadBack& operator=(const ExportReadBack&) = delete;

    // Reads the frame just drawn into a free buffer of the ring (waiting for the writer to free one;
    // the read itself waits for the frame to be drawn) and queues it for the writer. Needs a current
    // context; the first call creates the buffers for the frame's size and starts the writer. False,
    // with nothing read, once the sink failed.
    bool Read(const FrameTarget& frame, uint64_t tag);
    // Waits until every frame read has been handed on and ends the writer; false when the sink failed.
    bool Finish();
    // Ends the writer after the frame it is handing on; the frames still queued are dropped. The sink
    // must come back by itself (a cancelled export's write does).
    void Stop();
    // Stops the writer and gives the buffers back to the driver (needs the context current).
    void Release();
    bool Failed() const;
    bool UsesPixelBuffers() const { return slots[0].buffer != 0; }

private:
    struct Slot {
        unsigned buffer = 0;           // the pixel buffer object, 0 for plain memory
        const uint8_t* bytes = nullptr;
        std::vector<uint8_t> memory;
        uint64_t tag = 0;
    };

    void Create(int width, int height);
    bool CreateMappedBuffers();
    void HandOn();
    int TakeFreeSlot();

    Sink sink;
    Slot slots[kSlots];
    size_t frameBytes = 0;
    bool created = false;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<int> queued;     // slots read and waiting for the writer, oldest first
    std::vector<int> free;      // slots the writer is done with
    bool ending = false;        // Finish: hand on what is queued, then end
    bool stopping = false;      // Stop: end now
    bool failed = false;
    std::thread writer;
};

// A frame of ExportReadBack's layout (BGRA, bottom row first) as RGB with the top row first.
void BgraBottomUpToRgb(std::span<const uint8_t> bgra, int width, int height, std::vector<uint8_t>& rgb);
