#pragma once
#include <cstdint>

// The millisecond clock of the engine step: a monotonic count truncated to
// 32 bits, so it wraps after about 49.7 days. Compare its values only through
// unsigned differences (now - then), which stay right across the wrap.
uint32_t TickMilliseconds();
// Sleeps the calling thread for about the given time.
void SleepMilliseconds(uint32_t milliseconds);
