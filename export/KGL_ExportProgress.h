#pragma once
// The export's progress on stderr: on a terminal a bar redrawn in place (percent, frames,
// speed against real time, time left); otherwise one plain line every few seconds.
#include <cstdint>
#include <string>
#include <utility>

class ExportProgress {
public:
    // totalSteps and totalFrames <= 0 when the length is not known beforehand.
    ExportProgress(int64_t totalSteps, int64_t totalFrames, bool toTerminal);
    virtual ~ExportProgress() = default;

    void Update(uint64_t stepsDone, uint64_t framesDone, double secondsElapsed);
    // The last state, ending the bar's line.
    void Done(uint64_t stepsDone, uint64_t framesDone, double secondsElapsed);
    // The text of one report (without line ending); shared by both forms.
    std::string Line(uint64_t stepsDone, uint64_t framesDone, double secondsElapsed) const;
    // A fact of the run shown in brackets at the end of every line (how the cores are shared).
    void SetNote(std::string text) { note = std::move(text); }

private:
    int64_t totalSteps;
    int64_t totalFrames;
    bool toTerminal;
    double lastShown = -1.0;
    std::string note;
};

// A time left as a progress line shows it: "m:ss", or "h:mm:ss" from an hour on.
std::string ClockText(double seconds);
