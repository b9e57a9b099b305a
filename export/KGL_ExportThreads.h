#pragma once
// How a run shares the cores it may use between llvmpipe's rasteriser threads and the video
// encoder's threads. Drawing takes about two thirds of an export's processor time and encoding
// one third (docs/export.md), so an export gives the encoder a third of the cores and the
// rasteriser the rest; a run without a video gives the rasteriser every core. Segments rendered
// at once on one machine share its cores evenly.
#include <string>

inline constexpr int kMaximumThreads = 256;  // the most --threads takes

struct ThreadChoice {
    int cores = 1;    // the cores one process gets
    int raster = 1;   // llvmpipe's rasteriser threads
    int encoder = 0;  // the encoder's threads; 0 without a video
};

// The split of `cores` (>= 1) for one of `jobs` (>= 1) processes running at once; `encodes`:
// the process makes a video.
ThreadChoice ChooseThreads(int cores, bool encodes, int jobs = 1);
// The cores each of `jobs` processes running at once gets of `cores`: an even share, at least 1.
int CoresPerJob(int cores, int jobs);
// "8 cores: 5 drawing, 3 encoding" (or "4 cores: 4 drawing"), as the progress line says it.
std::string ThreadChoiceText(const ThreadChoice& choice);
