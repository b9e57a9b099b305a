#pragma once
// Where an author's placement lands: on the beat grid (whole beats, halves or quarters through the
// timeline's tempo map, counted from its downbeat) or, with snapping off, on the 40 ms step grid alone. Every placed position
// lies on the step grid, as the marks file's positions do.
#include "engine/KGL_Timeline.h"

#include <cstdint>
#include <span>
#include <string>

enum class SnapGrid { Off, Beat, HalfBeat, QuarterBeat, Onset };

// The nearest grid point to `seconds` as a byte position of the decoded music, on the step grid.
// Times before 0 land on 0. With musicEndBytes above 0 nothing lands at or after the music's end:
// the last grid point before it is taken. A tempo of 0 or less snaps to steps only.
uint32_t PlaceOnGrid(double seconds, SnapGrid grid, const TempoMap& tempo, uint32_t musicEndBytes,
                     const TimelineClock& clock);
// With SnapGrid::Onset: the nearest of `onsets` (music times, in order), on the step grid; the step
// grid alone without any.
uint32_t PlaceOnOnset(double seconds, std::span<const double> onsets, uint32_t musicEndBytes, const TimelineClock& clock);
// The onset `away` onsets from the one nearest `seconds`, kept among them; `seconds` without any.
double OnsetFrom(double seconds, std::span<const double> onsets, int away);
// The same at one tempo from 0.
uint32_t PlaceOnGrid(double seconds, SnapGrid grid, double beatsPerMinute, uint32_t musicEndBytes,
                     const TimelineClock& clock);
// The music time of the grid point `away` divisions from the one nearest `seconds` (whole beats
// with snapping off); `seconds` itself without a tempo.
double GridPointFrom(double seconds, SnapGrid grid, const TempoMap& tempo, int away);
// The grid of "1", "2", "4", "onset" or "off"; false for any other word.
bool ParseSnapGrid(const std::string& word, SnapGrid& grid);
// "1", "2", "4" or "off": the word ParseSnapGrid takes, as the overlay shows it.
const char* SnapGridName(SnapGrid grid);
// The length of one grid division in seconds (a step with snapping off or without a tempo).
double GridSeconds(SnapGrid grid, double beatsPerMinute);
