#pragma once
// The writer beside the timeline's reader: a marks file is a plain row of 8-byte
// little-endian (time, event) records, no header, no count.
#include "engine/KGL_Events.h"

#include <cstdint>
#include <span>
#include <vector>

// The bytes of a marks file holding marks in the given order.
std::vector<uint8_t> EncodeMarks(std::span<const Mark> marks);
// Writes a marks file; false when the file cannot be written.
bool WriteMarks(const char* path, std::span<const Mark> marks);
