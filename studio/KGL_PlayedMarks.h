#pragma once
// The marks the studio's production plays and the tempo they keep: the last --timeline text
// that compiled, or the last edit, put in the file cache in place of the marks file; the tempo
// of --bpm, else the text timeline's (with its downbeat and tempo changes). Bar.beat times are
// reckoned through that tempo map.
#include "common/KGL_TempoMap.h"
#include "studio/KGL_ControlCommand.h"

#include <cstdint>
#include <string>
#include <vector>

class FileCache;
class StudioMessages;

class PlayedMarks {
public:
    // `timelinePath` empty: the production's own marks file plays; `beatsPerMinute` 0: the
    // text timeline's tempo, else this one.
    PlayedMarks(std::string timelinePath, double beatsPerMinute);

    // The --timeline text (read through the cache, so it is watched) becomes the marks the
    // engine reads; a text that does not compile says why (the timeline's faults, reported)
    // and the last good marks stay. An empty text after a good one plays the good one on.
    void CompileText(FileCache& files, StudioMessages& messages);
    // Edited marks (a marks file's bytes) play from now on in place of the text's.
    void KeepEdited(std::vector<uint8_t> marksFile, FileCache& files);
    // The edited text's tempo map counts bars from now on (unless --bpm fixed the tempo).
    void KeepTempo(const TempoMap& edited);

    double BeatsPerMinute() const { return beatsPerMinute; }
    int BeatsPerBar() const { return tempo.BeatsPerBar(); }
    // The tempo map bar.beat counts in (its tempo 0 when there is none).
    const TempoMap& Tempo() const { return tempo; }
    // The seconds of a command's time (a bar.beat at the tempo); false with why not in error.
    bool SecondsOf(const MusicTime& time, double& seconds, std::string& error) const;

private:
    std::string timelinePath;
    bool fixedTempo;
    double beatsPerMinute;
    TempoMap tempo;
    std::vector<uint8_t> goodMarks;  // the marks playing when they are not the marks file's
    bool haveGoodMarks = false;
};
