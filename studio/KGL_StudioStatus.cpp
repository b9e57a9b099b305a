/*
 * Builds one line of text from a status snapshot: "ok", then space-separated names and values in a
 * fixed order. Numbers that need a set precision go through one bounded formatter, and two groups
 * near the end are written only when the snapshot calls for them.
 */
#include "studio/KGL_StudioStatus.h"

#include <cstdio>

namespace {
// The format must take exactly one double. A result over 63 characters is cut short, still
// terminated.
std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
} // namespace

std::string StatusAnswer(const StudioStatus& s)
{
    std::string answer = "ok step " + std::to_string(s.step) + " pos " + std::to_string(s.position) + " paused " +
                         (s.paused ? "1" : "0");
    // A rate of 0 gives "0.000" here, where dividing by it would print inf or nan.
    answer += " time " + Format("%.3f", s.bytesPerSecond > 0.0 ? s.position / s.bytesPerSecond : 0.0);
    answer += " ended " + std::string(s.ended ? "1" : "0");
    answer += " scene " + std::to_string(s.scene) + " overlay " + std::to_string(s.overlayPlane);
    answer += " event " + std::to_string(s.lastEvent);
    answer += " seek_ms " + Format("%.1f", s.lastSeekMilliseconds);
    answer += " draw_ms " + Format("%.2f", s.drawMilliseconds) + " overlay_ms " + Format("%.2f", s.overlayMilliseconds);
    answer += " reloads " + std::to_string(s.reloads) + " marks " + std::to_string(s.marks);
    answer += " audio_offset_ms " + std::to_string(s.audioOffsetMilliseconds);
    answer += " messages " + std::to_string(s.messages) + " textures " + std::to_string(s.textures);
    answer += " heap_kb " + std::to_string(s.heapKilobytes);
    // The order must match that of `scenes` in StudioStatus, since the same index reads both.
    static const char* const kSlots[] = {"drim", "day", "sad", "stun"};
    for (int i = 0; i < 4; ++i) {
        const std::string slot = kSlots[i];
        answer += " " + slot + "_objects " + std::to_string(s.scenes[i].objects) + " " + slot + "_cameras " +
                  std::to_string(s.scenes[i].cameras) + " " + slot + "_lights " + std::to_string(s.scenes[i].lights);
    }
    answer += " after_end " + std::to_string(s.marksAfterEnd) + " late " + std::to_string(s.marksLate) +
              " retriggered " + std::to_string(s.flashesIgnored);
    // Without a snap value the whole group is left out, so a reader has to find fields by name,
    // not by place.
    if (!s.snap.empty())
        answer += " unsaved " + std::string(s.unsaved ? "1" : "0") + " record " + (s.recording ? "1" : "0") +
                  " selected " + std::to_string(s.selected) + " selection " + std::to_string(s.selection) +
                  " snap " + s.snap + " snap_peak " + (s.snapPeak ? "1" : "0");
    if (s.looping)
        answer += " loop " + Format("%.3f", s.loopStart) + "-" + Format("%.3f", s.loopEnd);
    return answer;
}
