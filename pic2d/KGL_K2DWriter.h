#pragma once
// The K2D writer beside the reader: the authoring tools and the tests write the
// product's picture files with it.
#include <cstdint>
#include <string>
#include <vector>

// One picture record: the slot it fills, its name (at most 255 bytes are kept),
// the complete JPEG file, and the separator byte written after it.
struct K2DRecord {
    uint8_t slot = 0;
    std::string name;
    std::vector<uint8_t> jpeg;
    uint8_t separator = 0;
};

// The file's bytes; empty when there are more than 255 records or a picture is over 2 GB.
std::vector<uint8_t> WriteK2D(const std::vector<K2DRecord>& records);
// Writes the file; false when the records cannot be written or the file cannot be made.
bool SaveK2D(const char* path, const std::vector<K2DRecord>& records);
