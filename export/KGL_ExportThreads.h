#pragma once
// How a run shares the cores it may use between llvmpipe's rasteriser threads and the video
// encoder's threads. Encoding takes about a third of an export's processor time (docs/export.md),
// so the encoder gets a third of the cores. A process drawing alone gives the rasteriser every
// core besides: its drawing alternates between building a frame on the main thread and
// rasterising it, so the rasteriser's cores would stand idle while a frame is built, and the
// encoder's threads fill them. Processes drawing beside one another (segments) fill each other's
// pauses: they share the cores evenly, and each splits its share, so the threads of all fit the
// cores. A run without a video gives the rasteriser every core.
#include <string>

inline constexpr int kMaximumThreads = 256;  // the most --threads takes

struct ThreadChoice {
    int cores = 1;    // the cores one process gets
    int raster = 1;   // llvmpipe's rasteriser threads
    int encoder = 0;  // the encoder's threads; 0 without a video
};

// The threads of `cores` (>= 1) for one of `jobs` (>= 1) processes running at once; `encodes`: the
// process makes a video; `besideOthers`: other processes draw on the same cores (a segment), also
// where jobs is 1 because the cores given are already this process's share.
ThreadChoice ChooseThreads(int cores, bool encodes, int jobs = 1, bool besideOthers = false);
// The cores each of `jobs` processes running at once gets of `cores`: an even share, at least 1.
int CoresPerJob(int cores, int jobs);
// "8 cores: 5 drawing, 3 encoding" (or "4 cores: 4 drawing"), as the progress line says it.
std::string ThreadChoiceText(const ThreadChoice& choice);
