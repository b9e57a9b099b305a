// kaplo-timeline: compiles a readable timeline into the marks file the player
// reads, and prints a marks file back as times and event names.
#include "common/KGL_File.h"
#include "engine/KGL_Events.h"
#include "engine/KGL_MarksWriter.h"
#include "engine/KGL_Timeline.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: kaplo-timeline compile TIMELINE.txt ACTIONS.bin\n"
    "       kaplo-timeline decompile ACTIONS.bin [--bpm N]\n"
    "  compile      turn a readable timeline into the marks file kaplo plays\n"
    "  decompile    print a marks file back as times and event names\n"
    "  --bpm N      (decompile) start the text with its tempo line, so bar.beat times read against it\n"
    "  --help       this text\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

int Compile(const char* textPath, const char* outPath)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(textPath, bytes)) {
        std::fprintf(stderr, "kaplo-timeline: cannot read %s\n", textPath);
        return 1;
    }
    const TimelineResult result = CompileTimeline(std::string(bytes.begin(), bytes.end()));
    if (!result.Ok()) {
        std::fprintf(stderr, "%s: %s\n", textPath, result.error.c_str());
        return 1;
    }
    if (!WriteMarks(outPath, result.marks)) {
        std::fprintf(stderr, "kaplo-timeline: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}

int Decompile(const char* path, const TimelineClock& clock)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
        std::fprintf(stderr, "kaplo-timeline: cannot read %s\n", path);
        return 1;
    }
    const MarksFileContents contents = ParseMarks(bytes);
    std::fputs(DecompileTimeline(contents.marks, clock).c_str(), stdout);
    if (contents.trailingBytes || contents.recordsBeyondCapacity || contents.eventsOutOfRange)
        std::fprintf(stderr, "%s: %zu trailing bytes, %zu records beyond %d, %zu events outside %s left out\n", path,
                     contents.trailingBytes, contents.recordsBeyondCapacity, kMarkCapacity, contents.eventsOutOfRange,
                     EventRangeText().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "compile") == 0)
        return Compile(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "decompile") == 0)
        return Decompile(argv[2], TimelineClock());
    if (argc == 5 && std::strcmp(argv[1], "decompile") == 0 && std::strcmp(argv[3], "--bpm") == 0) {
        // The tempo goes through the timeline's own directive, so it is read as a timeline reads it.
        const TimelineResult tempo = CompileTimeline(std::string("tempo ") + argv[4] + "\n");
        if (!tempo.Ok()) {
            std::fprintf(stderr, "kaplo-timeline: --bpm needs one positive number, not '%s'\n", argv[4]);
            return 2;
        }
        return Decompile(argv[2], tempo.clock);
    }
    return Usage();
}
