#pragma once
// The control channel's language: one command a line, each answered by one line
// beginning "ok" or "error". Parsing is a pure function of the line, so an outside
// editor (or a test) can send anything and never bring the player down.
#include <string>
#include <string_view>

enum class ControlVerb { None, Pause, Play, Seek, Step, Reload, Overlay, Status, Screenshot, Quit };

struct ControlCommand {
    ControlVerb verb = ControlVerb::None;
    double seconds = 0.0;  // seek
    bool on = false;       // overlay
    std::string path;      // screenshot
    std::string error;     // non-empty: the line was refused, this is why
};

// Reads one line (without its newline); a blank line is ControlVerb::None with no error.
ControlCommand ParseControlLine(std::string_view line);
// "ok" or "error REASON" as the line the channel answers.
std::string ErrorAnswer(const std::string& reason);
