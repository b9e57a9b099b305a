#pragma once
// The analysis as people and timelines read it, and its tempo put into a text timeline. The
// header lines are the timeline's own: "tempo BPM", "meter N", "downbeat M:SS.mmm" and, for each
// change, "tempo BPM at BAR.BEAT"; then one "onset M:SS.mmm STRENGTH" line an onset.
#include "analysis/KGL_Analysis.h"

#include <string>

// A tempo to 0.01 beats a minute, as the shortest decimal ("120", "137.5", "99.87").
std::string FormatTempo(double beatsPerMinute);
std::string AnalysisText(const MusicAnalysis& analysis);
// The header lines of a found grid: "tempo", "meter", "downbeat" and a "tempo ... at" line a change.
std::string TempoLines(const BeatGrid& grid);

// The text with the grid's header lines in place of its own "tempo", "meter", "downbeat",
// "offset" and "tempo ... at" lines: where the first of them was, or without any before the first
// line that is neither blank nor a comment. Every other line stays as it is.
std::string SetTempoLines(const std::string& text, const BeatGrid& grid);

// The text with its "tempo BPM" and "meter N" lines replaced; a missing tempo line goes before the
// first line that is neither blank nor a comment, a missing meter line after the tempo line. Every
// other line stays as it is.
std::string SetTempoAndMeter(const std::string& text, double beatsPerMinute, int meter);
// The same on the file, written whole or not at all; false with the reason when it cannot be
// read, when the result would not compile as a timeline, or when it cannot be written.
bool WriteTempoAndMeter(const std::string& path, double beatsPerMinute, int meter, std::string& error);
// SetTempoLines on the file, as WriteTempoAndMeter writes.
bool WriteTempoLines(const std::string& path, const BeatGrid& grid, std::string& error);
