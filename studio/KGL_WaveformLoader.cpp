/*
 * Decodes a music file into peaks, chunk by chunk, on a worker thread that publishes the result
 * through a flag.
 */
#include "studio/KGL_WaveformLoader.h"

#include "platform/KGL_AudioDecoder.h"

#include <vector>

PeakPyramid DecodePeaks(const std::string& musicPath, const std::atomic<bool>* stop)
{
    PeakPyramid pyramid;
    Mp3Decoder decoder;
    if (!decoder.OpenFile(musicPath.c_str()))
        return pyramid;
    pyramid.Begin(decoder.Rate(), decoder.Channels());
    // Decoded straight into 16-bit samples: the decoder writes them in the host's order.
    std::vector<int16_t> samples(1 << 15);
    for (;;) {
        // Stopping early still leads to Finish, so the peaks read so far come back as a usable
        // pyramid.
        if (stop && stop->load(std::memory_order_relaxed))
            break;
        const size_t n = decoder.Read(reinterpret_cast<uint8_t*>(samples.data()), samples.size() * 2);
        if (n == 0)
            break;
        pyramid.Append(std::span<const int16_t>(samples.data(), n / 2));
    }
    pyramid.Finish();
    return pyramid;
}

WaveformLoader::~WaveformLoader()
{
    // Set before the join, so the worker quits at its next chunk and not at the song's end.
    stopping.store(true);
    if (worker.joinable())
        worker.join();
}

void WaveformLoader::Start(const std::string& musicPath)
{
    // Assigning to a thread that is still joinable would end the program.
    if (worker.joinable() || Ready())
        return;
    worker = std::thread([this, musicPath] { Decode(musicPath); });
}

void WaveformLoader::Decode(const std::string& musicPath)
{
    peaks = DecodePeaks(musicPath, &stopping);
    // Stored after `peaks` is written; the release order lets an acquiring reader see it whole.
    ready.store(true, std::memory_order_release);
}

void WaveformLoader::Wait()
{
    if (worker.joinable())
        worker.join();
}
