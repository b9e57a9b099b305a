#pragma once
// What an export's command line asks of the video: the encoder settings and how many steps it draws.
#include "platform/KGL_Export.h"
#include "run/KGL_DisplayOptions.h"
#include "run/KGL_RunOptions.h"

#include <cstdint>

// The encoder settings an export's command line asks for (output, codec, size, rate), without music.
VideoExportSettings ExportSettings(const DisplayOptions& options, const RunOptions& run);
// How many steps a run draws: up to the step limit or the music's end, whichever comes first (the
// music ends the run on the first step whose position reaches its length); -1 when neither is known.
int64_t DrawnSteps(const RunOptions& run, const char* musicPath);
