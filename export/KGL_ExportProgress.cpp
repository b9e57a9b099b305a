/*
 * Turns counts of finished steps and frames into one report line and decides when it goes to
 * stderr. Update drops calls that come too soon after the last report, while Done prints
 * regardless; both take their text from Line, which works out percentage, speed and time left
 * afresh from the totals.
 */
#include "export/KGL_ExportProgress.h"

#include "common/KGL_MusicFormat.h"

#include <cstdio>

namespace {
constexpr double kPlainLineSeconds = 5.0;
constexpr double kBarRedrawSeconds = 0.1;
constexpr int kBarWidth = 30;
} // namespace

ExportProgress::ExportProgress(int64_t steps, int64_t frames, bool terminal)
    : totalSteps(steps), totalFrames(frames), toTerminal(terminal)
{
}

std::string ExportProgress::Line(uint64_t stepsDone, uint64_t framesDone, double secondsElapsed) const
{
    const double videoSeconds = double(stepsDone) / kStepsPerSecond;
    const double speed = secondsElapsed > 0.0 ? videoSeconds / secondsElapsed : 0.0;
    char text[256];
    std::string line;
    if (totalSteps > 0) {
        double done = double(stepsDone) / double(totalSteps);
        // Steps beyond the total would make filled larger than kBarWidth, and the negative count
        // of dashes would turn into a huge size_t.
        if (done > 1.0)
            done = 1.0;
        if (toTerminal) {
            int filled = int(done * kBarWidth);
            line += "[" + std::string(size_t(filled), '#') + std::string(size_t(kBarWidth - filled), '-') + "] ";
        }
        std::snprintf(text, sizeof text, "%3d%%  frame %llu/%lld", int(done * 100.0),
                      static_cast<unsigned long long>(framesDone), static_cast<long long>(totalFrames));
        line += text;
    } else {
        std::snprintf(text, sizeof text, "frame %llu", static_cast<unsigned long long>(framesDone));
        line += text;
    }
    std::snprintf(text, sizeof text, "  %.1fx real time", speed);
    line += text;
    if (totalSteps > 0 && stepsDone > 0) {
        // Signed, so steps past the total give a negative rest, shown as 0:00. With 300 of 1200
        // steps done in 10 s, 900 * 10 / 300 gives 0:30 left.
        const int64_t left = totalSteps - int64_t(stepsDone);
        line += "  " + ClockText(left > 0 ? double(left) * secondsElapsed / double(stepsDone) : 0.0) + " left";
    }
    if (!note.empty())
        line += "  (" + note + ")";
    return line;
}

void ExportProgress::Update(uint64_t stepsDone, uint64_t framesDone, double secondsElapsed)
{
    const double every = toTerminal ? kBarRedrawSeconds : kPlainLineSeconds;
    // A negative lastShown means no report yet, so the first call gets past this check.
    if (lastShown >= 0.0 && secondsElapsed - lastShown < every)
        return;
    if (lastShown < 0.0 && !toTerminal) {
        lastShown = secondsElapsed;  // the first plain line comes after a few seconds
        return;
    }
    lastShown = secondsElapsed;
    // On a terminal the escape after the text clears what a longer earlier line left on the row.
    const std::string line = Line(stepsDone, framesDone, secondsElapsed);
    if (toTerminal)
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
    else
        std::fprintf(stderr, "kaplo: export %s\n", line.c_str());
    std::fflush(stderr);
}

void ExportProgress::Done(uint64_t stepsDone, uint64_t framesDone, double secondsElapsed)
{
    const std::string line = Line(stepsDone, framesDone, secondsElapsed);
    if (toTerminal)
        std::fprintf(stderr, "\r%s\033[K\n", line.c_str());
    else
        std::fprintf(stderr, "kaplo: export %s\n", line.c_str());
    std::fflush(stderr);
}

std::string ClockText(double seconds)
{
    // Rounded before it is split, so 59.6 gives 1:00 and not 0:60; zero or negative input gives
    // 0:00.
    const long total = seconds > 0.0 ? long(seconds + 0.5) : 0;
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}
