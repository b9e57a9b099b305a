#pragma once
// Whole-file reading: loaders read a file once into memory and parse it with ByteReader.
#include <cstdint>
#include <vector>

// Reads the whole file at path into out; false (out left empty) when it cannot be opened or read.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& out);
