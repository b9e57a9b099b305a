#pragma once
// Reading an array of records whose count a file states: the count is checked against what is
// left of the input before anything is allocated, so a damaged count never asks for gigabytes,
// and a refusal names the record.
#include "common/KGL_ByteReader.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Sets problem to text and returns false: `return Fail(problem, "...")`.
inline bool Fail(std::string& problem, std::string text)
{
    problem = std::move(text);
    return false;
}

// True when `count` records of at least `recordBytes` each fit in what is left of `in`.
inline bool Holds(const ByteReader& in, uint64_t count, size_t recordBytes)
{
    return in.Remaining() / recordBytes >= count;
}

// A record's name in the texts of a refusal: "camera" and "cameras".
struct RecordName {
    const char* one;
    const char* many;
};

// "camera 3: " + why, and false.
inline bool FailRecord(std::string& problem, const RecordName& name, uint32_t index, const std::string& why)
{
    return Fail(problem, std::string(name.one) + " " + std::to_string(index) + ": " + why);
}

// Reads `count` records into `records` with readOne(record, index, problem), which returns false
// with problem set to stop the read. Refuses first, allocating nothing, when count records of at
// least smallestBytes each cannot fit in what is left: "the file is too short for 9 cameras".
template <typename Record, typename ReadOne>
bool ReadRecordArray(ByteReader& in, std::vector<Record>& records, uint32_t count, size_t smallestBytes,
                     const RecordName& name, std::string& problem, ReadOne readOne)
{
    if (!Holds(in, count, smallestBytes))
        return Fail(problem, "the file is too short for " + std::to_string(count) + " " + name.many);
    records.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!readOne(records[i], i, problem))
            return false;
    }
    return true;
}
