/*
 * Prints the time and event number of the marks in a marks file. ParseMarks turns the bytes into
 * marks plus counts of what did not fit, and ReportDamage makes excess records or event numbers
 * out of range an error before either printer runs. Leftover bytes too few for a record are not an
 * error: the printers report them and the status stays 0.
 */
#include "tools/inspect/KGL_Inspect.h"

#include "engine/KGL_Events.h"

#include <cinttypes>
#include <vector>

namespace {
// A marks file the timeline would have to cut is damaged: one line naming it and the problem.
bool ReportDamage(const char* path, const MarksFileContents& contents)
{
    // Tested first, so a file with both problems gets this line alone. The field counts only the
    // excess, so the capacity is added back: with a capacity of 640, 5 records over are reported
    // as 645.
    if (contents.recordsBeyondCapacity > 0) {
        std::fprintf(stderr, "%s: damaged: %zu records, more than the %d a timeline holds\n", path,
                     contents.recordsBeyondCapacity + kMarkCapacity, kMarkCapacity);
        return true;
    }
    if (contents.eventsOutOfRange > 0) {
        std::fprintf(stderr, "%s: damaged: record %zu has the event number %" PRId32 ", outside 0..%d\n",
                     path, contents.firstOutOfRangeRecord, contents.firstOutOfRangeEvent, kEventCount - 1);
        return true;
    }
    return false;
}

void PrintText(const char* path, const MarksFileContents& contents)
{
    std::printf("%s: %zu marks\n", path, contents.marks.size());
    size_t index = 0;
    for (const Mark& mark : contents.marks)
        std::printf("%4zu  time %10" PRIu32 "  event %3" PRId32 "\n", index++, mark.time, mark.event);
    if (contents.trailingBytes > 0)
        std::printf("ignored: the last %zu bytes, not a whole record\n", contents.trailingBytes);
}

void PrintJson(const MarksFileContents& contents)
{
    std::printf("{\"type\":\"marks\",\"marks\":[");
    // Empty before the first mark and a comma afterwards, so three marks get two commas and no
    // marks give [].
    const char* separator = "";
    for (const Mark& mark : contents.marks) {
        std::printf("%s{\"time\":%" PRIu32 ",\"event\":%" PRId32 "}", separator, mark.time, mark.event);
        separator = ",";
    }
    std::printf("],\"ignoredBytes\":%zu}\n", contents.trailingBytes);
}
} // namespace

int InspectMarks(const char* path, bool json)
{
    std::vector<uint8_t> bytes;
    if (!ReadInspectedFile(path, bytes))
        return 1;
    const MarksFileContents contents = ParseMarks(bytes);
    if (ReportDamage(path, contents))
        return 1;
    if (json)
        PrintJson(contents);
    else
        PrintText(path, contents);
    return 0;
}
