#pragma once
// The product's one pseudo-random generator: integers 0..32767 from a linear
// congruential sequence that starts from the same state on every run and is never
// reseeded, so every run draws the same values.

int Rand();
// Puts the sequence back to its start-of-program state (tests use it for repeatability).
void ResetRand();
