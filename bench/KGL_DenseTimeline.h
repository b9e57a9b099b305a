#pragma once
// A text timeline as full as the marks file allows, for the studio's benchmarks: the
// production's own marks (so the show plays as it does) and, on free steps spread evenly
// over the music, marks of an event that does nothing, up to `count` marks in all.
#include <string>

struct DenseTimeline {
    std::string path;     // the text written, empty when none could be
    int marks = 0;        // the marks it compiles to
    int ownMarks = 0;     // of them, the production's own
    std::string problem;  // why there is none
};

// Writes the text to `path` with a tempo line (the ruler is drawn as an author sees it).
DenseTimeline WriteDenseTimeline(const std::string& data, int count, const std::string& path);
