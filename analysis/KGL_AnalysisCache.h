#pragma once
// The analysis kept for the next time: ".analysis-SIZE-CRC.json" beside the music (escena/), or in
// the folder the caller names (the production's folder among the user's cache, where
// platform/KGL_DerivedPlace sends it), SIZE the music's bytes and CRC its CRC-32 in eight hex
// digits, so one version of the music is analysed once; the file is written whole or not at all.
#include "analysis/KGL_Analysis.h"

#include <cstdint>
#include <span>
#include <string>

// The cache file of a music file of that size and CRC-32, beside it.
std::string AnalysisCachePath(const std::string& songPath, uint64_t size, uint32_t crc);
// The same file kept in `folder` instead.
std::string AnalysisCachePathIn(const std::string& folder, uint64_t size, uint32_t crc);

// The analysis as the cache file holds it (times to 0.1 ms, strengths and levels to 4 decimals).
std::string AnalysisToJson(const MusicAnalysis& analysis, uint64_t size, uint32_t crc);
// False with the reason when the text is not such a file, or one of another music file.
bool AnalysisFromJson(const std::string& text, uint64_t size, uint32_t crc, MusicAnalysis& analysis,
                      std::string& error);

struct SongAnalysis {
    MusicAnalysis analysis;
    std::string cachePath;
    uint64_t size = 0;  // the music file's bytes and CRC-32
    uint32_t crc = 0;
    bool fromCache = false;
    std::string warning;  // the cache could not be written (the analysis is still good)
};

// The analysis of the MP3 at songPath: read from its cache file (beside the song, or in
// `cacheFolder` when one is given, which is made when missing) when there is a readable one,
// otherwise computed and written there. False with the reason when the song cannot be read or decoded.
bool AnalyzeSong(const std::string& songPath, SongAnalysis& result, std::string& error,
                 const std::string& cacheFolder = "");
