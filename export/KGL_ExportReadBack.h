#pragma once
// The frames of a run read back from the driver and handed on, in order, by a thread of their
// own, so that reading a frame and writing it (to ffmpeg's pipe, to a PNG file) run while the next
// ones are drawn. The frames go through a ring of kSlots buffers. Where the context allows it, a
// frame is copied by the driver into a texture of the ring, with a fence after it, and the writer
// thread reads that texture in a second context of the same share group once the fence has
// passed, so the drawing thread never copies the bytes out itself (llvmpipe still makes it wait
// for the frame's rasterisation before the copy: docs/export.md). Without a second context the
// ring is pixel buffer objects mapped for as long as they live (GL_ARB_buffer_storage), read into
// on the drawing context, or plain memory read with glReadPixels. A frame waits for a free slot when the writer
// is kSlots frames behind, so memory stays at kSlots frames however slow the writer is. Frames are
// BGRA with the bottom row first (the driver's own order, which ffmpeg takes as it is and turns
// over for free), the same bytes whichever way they were read.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

class FrameTarget;
class SharedGLContext;

// How ExportReadBack gets the frames out of the driver, best first.
enum class ReadBackWay {
    SharedContext,  // a copy into a texture, read by the writer thread in a second context
    MappedBuffers,  // read into pixel buffer objects mapped for good, on the drawing context
    PlainMemory,    // glReadPixels into memory, on the drawing context
};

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

    // Takes the frame just drawn into a free slot of the ring (waiting for the writer to free one)
    // and queues it for the writer: a copy by the driver in the shared-context way, a read in the
    // others; either may wait for the frame to be drawn. Needs a current context; the first call
    // creates the ring for the frame's size and starts the writer. False, with nothing read, once
    // the sink failed.
    bool Read(const FrameTarget& frame, uint64_t tag);
    // Waits until every frame read has been handed on and ends the writer; false when the sink failed.
    bool Finish();
    // Ends the writer after the frame it is handing on; the frames still queued are dropped. The sink
    // must come back by itself (a cancelled export's write does).
    void Stop();
    // Stops the writer and gives the buffers back to the driver (needs the context current).
    void Release();
    bool Failed() const;
    ReadBackWay Way() const { return way; }

private:
    // Sets `flag` (ending or stopping) under the lock, wakes the writer and waits for it to end.
    void RaiseAndJoin(bool& flag);
    struct Slot {
        unsigned buffer = 0;           // the pixel buffer object (MappedBuffers)
        unsigned texture = 0;          // the frame's copy and the drawing context's framebuffer on it (SharedContext)
        unsigned framebuffer = 0;
        void* copied = nullptr;        // the fence after the copy (SharedContext)
        const uint8_t* bytes = nullptr;
        std::vector<uint8_t> memory;
        uint64_t tag = 0;
    };

    void Create(int width, int height);
    bool CreateTextures(int width, int height);
    void DeleteTextures();
    bool CreateMappedBuffers();
    void StartWriter();
    bool StartReaderContext();
    void CopyToTexture(const FrameTarget& frame, Slot& slot);
    void ReadTexture(Slot& slot);
    void HandOn();
    int TakeFreeSlot();

    Sink sink;
    Slot slots[kSlots];
    size_t frameBytes = 0;
    int width = 0;
    int height = 0;
    bool created = false;
    ReadBackWay way = ReadBackWay::PlainMemory;
    std::unique_ptr<SharedGLContext> readerContext;  // current on the writer thread (SharedContext)
    unsigned readerFramebuffer = 0;                  // the writer's, in readerContext
    std::vector<uint8_t> readerPixels;               // the writer's: the texture read last

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<int> queued;     // slots read and waiting for the writer, oldest first
    std::vector<int> free;      // slots the writer is done with
    bool ending = false;        // Finish: hand on what is queued, then end
    bool stopping = false;      // Stop: end now
    bool failed = false;
    int readerStarted = 0;      // the writer's answer on its context: 1 current, -1 refused, 0 not yet
    std::thread writer;
};

// A frame of ExportReadBack's layout (BGRA, bottom row first) as RGB with the top row first.
void BgraBottomUpToRgb(std::span<const uint8_t> bgra, int width, int height, std::vector<uint8_t>& rgb);
