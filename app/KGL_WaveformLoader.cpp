/*
 * Decodes a music file into a PeakPyramid on a worker thread, so the caller need not wait for it.
 * Start does nothing once a worker exists; Ready() turns true only after the peaks are stored, and
 * the release store makes them visible to a thread that sees it.
 */
#include "app/KGL_WaveformLoader.h"

#include "platform/KGL_AudioDecoder.h"

#include <cstring>
#include <vector>

PeakPyramid DecodePeaks(const std::string& musicPath, const std::atomic<bool>* stop)
{
    PeakPyramid pyramid;
    Mp3Decoder decoder;
    if (!decoder.OpenFile(musicPath.c_str()))
        return pyramid;
    pyramid.Begin(decoder.Rate(), decoder.Channels());
    std::vector<uint8_t> bytes(1 << 16);
    std::vector<int16_t> samples;
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed))
            break;
        const size_t n = decoder.Read(bytes.data(), bytes.size());
        if (n == 0)
            break;
        samples.resize(n / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);  // decoded as the host's 16-bit samples
        pyramid.Append(samples);
    }
    pyramid.Finish();
    return pyramid;
}

WaveformLoader::~WaveformLoader()
{
    // The flag ends decoding at the next block. The join must follow, because the worker writes to
    // this object's members.
    stopping.store(true);
    if (worker.joinable())
        worker.join();
}

void WaveformLoader::Start(const std::string& musicPath)
{
    if (worker.joinable() || Ready())
        return;
    worker = std::thread([this, musicPath] { Decode(musicPath); });
}

void WaveformLoader::Decode(const std::string& musicPath)
{
    peaks = DecodePeaks(musicPath, &stopping);
    ready.store(true, std::memory_order_release);
}

void WaveformLoader::Wait()
{
    if (worker.joinable())
        worker.join();
}
