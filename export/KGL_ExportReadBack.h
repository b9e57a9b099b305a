#pragma once
// The export's read-back of the kept frame without waiting for it: two pixel buffer
// objects take turns, so frame k is copied out of the driver while frame k + 1 is drawn.
// Frames come out one step late, as BGRA with the bottom row first (the driver's own
// order, which ffmpeg takes as it is and turns over for free). Without pixel buffer
// objects the same bytes are read at once into memory.
#include <cstdint>
#include <span>
#include <vector>

class FrameTarget;

class ExportReadBack {
public:
    static constexpr int kBytesPerPixel = 4;

    ExportReadBack() = default;
    virtual ~ExportReadBack();  // needs the context that queued the frames to be current
    ExportReadBack(const ExportReadBack&) = delete;
    ExportReadBack& operator=(const ExportReadBack&) = delete;

    // Starts the copy of the frame just drawn (needs a current context). The first call
    // creates the buffers for the frame's size.
    void Queue(const FrameTarget& frame);
    // The oldest queued frame that has not been taken, once a newer one is queued or
    // `flush` asks for the last one; empty when there is none. The bytes stay valid until
    // the next Queue, Take or Release.
    std::span<const uint8_t> Take(bool flush);
    // Gives the buffers back to the driver.
    void Release();
    // True once a frame could not be taken from the driver (Take then returned nothing).
    bool Failed() const { return failed; }
    bool UsesPixelBuffers() const { return buffers[0] != 0; }

private:
    void Create(int width, int height);
    void Unmap();

    unsigned buffers[2] = {};
    std::vector<uint8_t> memory[2];  // the frames when there are no pixel buffer objects
    size_t frameBytes = 0;
    uint64_t queued = 0;  // frames queued so far
    uint64_t taken = 0;   // frames taken so far
    int mapped = -1;      // the buffer mapped by the last Take
    bool created = false;
    bool failed = false;
};
