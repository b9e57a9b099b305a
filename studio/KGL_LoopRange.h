#pragma once
// The range the studio loops: its start and end in seconds, set from the play head or given,
// and whether it loops; the play head at or past its end goes back to its start.
#include <string>

class LoopRange {
public:
    // The start at `now`; a loop that would end at or before it stops looping.
    void SetStart(double now);
    // The end at `now` (after the start set, or 0), and looping; "" or why not.
    std::string SetEnd(double now);
    // Both ends, and looping; "" or why not (the end must come after the start).
    std::string Set(double start, double end);
    // No loop, and no start set.
    void Clear();

    bool Looping() const { return looping; }
    double Start() const { return start; }
    double End() const { return end; }
    // True when a loop is on and `now` has reached its end.
    bool Reached(double now) const { return looping && now >= end; }

private:
    bool looping = false;
    bool startSet = false;
    double start = 0.0, end = 0.0;
};
