#pragma once
// The soundtrack's peaks, worked out on a thread of their own so the studio starts without
// waiting for them: the music is decoded from its file and reduced once, and the result is
// published whole when it is done. A file that cannot be read gives an empty waveform.
#include "studio/KGL_Waveform.h"

#include <atomic>
#include <string>
#include <thread>

class WaveformLoader {
public:
    WaveformLoader() = default;
    virtual ~WaveformLoader();  // stops a decoding still running and waits for it
    WaveformLoader(const WaveformLoader&) = delete;
    WaveformLoader& operator=(const WaveformLoader&) = delete;

    // Starts decoding the MP3 at musicPath in the background (once; later calls change nothing).
    void Start(const std::string& musicPath);
    // True once the peaks are complete (or known to be empty); Peaks() may be read from then on.
    bool Ready() const { return ready.load(std::memory_order_acquire); }
    // Blocks until Ready().
    void Wait();
    // The peaks; an empty pyramid before Ready().
    const PeakPyramid& Peaks() const { return Ready() ? peaks : none; }

private:
    void Decode(const std::string& musicPath);

    std::thread worker;
    std::atomic<bool> ready{false};
    std::atomic<bool> stopping{false};
    PeakPyramid peaks;
    PeakPyramid none;
};

// Decodes the whole MP3 at path into a pyramid (empty when the file is unreadable); `stop`
// set from another thread ends it early with what was read so far.
PeakPyramid DecodePeaks(const std::string& musicPath, const std::atomic<bool>* stop = nullptr);
