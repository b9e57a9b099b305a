#pragma once
// How many engine steps an interactive run keeps: kaplo plays in a window on a private
// Xvfb (software GL, no vsync), sound off, and its trace tells at which music time each
// marked step ran. Every step kept is 25 a second; a slow present or draw loses steps.
#include <string>
#include <vector>

struct InteractiveSteps {
    bool ran = false;
    double stepsPerSecond = 0.0;  // steps run per second of music, over the measured span
    double seconds = 0.0;         // the span measured: from the first mark to the last one seen
    std::string problem;          // why it did not run, when it did not
    // How late each fired mark was: its step's position against the mark's own time, in ms,
    // for the marks at least a step after the one before (so each can fire on time).
    std::vector<double> lateMilliseconds;
    double MedianLateness() const;
    // With studio commands: the studio's own figures from a `status` a second after the warm-up
    // (overlay_ms and draw_ms: each a mean over the last presents or steps).
    std::vector<double> overlayMilliseconds, drawMilliseconds;
};

// The median of a list of figures; 0 for none.
double MedianOf(std::vector<double> values);

// Runs `kaplo --go --window --no-sound --trace` (and `extra`: a control channel, the studio)
// at width x height on the production in `data` for about `seconds` of music, then ends it with SIGTERM.
// With `studioCommands`, kaplo gets a control pipe of its own: the commands go first (e.g. "panel
// on"), then a `status` each second.
InteractiveSteps MeasureInteractiveSteps(const std::string& kaplo, const std::string& data, int width, int height,
                                         double seconds, const std::vector<std::string>& extra = {},
                                         const std::vector<std::string>& studioCommands = {});
