#pragma once
// The inspector's printers: each loads one file with the product's own loader and
// prints what it read, as text or as one JSON document. Each returns the exit
// status: 0 when the file loads, 1 (one stderr line naming the file) when it cannot.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

int InspectMarks(const char* path, bool json);
int InspectK2D(const char* path, bool json);
int InspectK3D(const char* path, bool json);

// Reads the whole file into bytes; when it cannot be read, prints "PATH: cannot be opened" on
// stderr and gives false.
bool ReadInspectedFile(const char* path, std::vector<uint8_t>& bytes);

// A float printed so that it reads back to the same 32-bit value.
std::string JsonFloat(float v);
// A JSON string literal with the needed escapes.
std::string JsonString(const std::string& s);
