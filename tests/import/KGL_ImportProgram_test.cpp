// kaplo-import as a program: what it writes and records, the names it lists, and the sources
// it refuses, each with one line on stderr and nothing written.
#include "common/KGL_File.h"
#include "common/KGL_Json.h"
#include "platform/KGL_FileStamp.h"
#include "tests/import/KGL_ImportFixture.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace importtest;

namespace {
// Runs kaplo-import as a child process and judges it by its exit status, its two output streams
// and the files it leaves. A test makes a source in a Scratch folder and passes the arguments to
// Import, which puts the program's path in front and itself only expects that the run did not time
// out; the status is for the test to check. After a successful import, Record parses imports.json,
// Entry picks one target's entry from it and Text reads the members.
ProcessResult Import(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {BinPath("kaplo-import")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessResult r = RunProcess(argv, kProgramLimitMs);
    EXPECT_FALSE(r.timedOut);
    return r;
}

// ReadText gives an empty string for a file that cannot be opened, so a missing record shows up
// here as a parse problem.
JsonValue Record(const Scratch& scratch)
{
    JsonValue record;
    std::string problem;
    EXPECT_TRUE(ParseJson(ReadText(scratch.Escena("imports.json")), record, problem)) << problem;
    return record;
}

// The result points into the record passed in, so the caller must keep that value alive and not
// pass a temporary. Only the first match is returned; a second entry for the same target would go
// unseen, which is why the number of items is checked separately.
const JsonValue* Entry(const JsonValue& record, const std::string& target)
{
    const JsonValue* imports = record.Find("imports");
    if (!imports)
        return nullptr;
    for (const JsonValue& e : imports->items)
        if (const JsonValue* t = e.Find("target"); t && t->text == target)
            return &e;
    return nullptr;
}

// A null value or an absent member reads as an empty string, so a missing entry makes a comparison
// fail instead of crashing the test.
std::string Text(const JsonValue* v, const char* name)
{
    const JsonValue* member = v ? v->Find(name) : nullptr;
    return member ? member->text : "";
}
} // namespace

TEST(ImportProgram, WritesTheSlotAndRecordsTheSourceOncePerTarget)
{
    Scratch scratch;
    const std::string source = WriteGltf(scratch.Path(""), "scene");
    ProcessResult first = Import({source, "--slot", "sad", "--data", scratch.Production()});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the output begins with this text; more lines may follow. The one-second animation at 25 a
    // second gives 25 + 1 = 26 frames, as both ends count.
    EXPECT_EQ(first.out.rfind("wrote escena/sad.k3d: 1 object, 1 material, 1 camera, 1 light, 26 frames at 25 a second\n", 0),
              0u) << first.out;
    EXPECT_NE(first.out.find("dropped: light \"Lamp\": its spot direction and cone"), std::string::npos) << first.out;
    ASSERT_TRUE(fs::exists(scratch.Escena("sad.k3d")));

    // The same target with other options: the frames become 10 + 1 = 11, and the record must show
    // the new values.
    ProcessResult again = Import({source, "--slot", "sad", "--fps", "10", "--scale", "2.5", "--data", scratch.Production()});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("11 frames at 10 a second"), std::string::npos) << again.out;
    const JsonValue record = Record(scratch);
    ASSERT_NE(record.Find("imports"), nullptr);
    EXPECT_EQ(record.Find("imports")->items.size(), 1u) << "a new import of a file replaces its entry";
    const JsonValue* entry = Entry(record, "escena/sad.k3d");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Text(entry, "kind"), "scene");
    // The source path holds a double slash, because Path("") already ends in one and WriteGltf
    // adds another. The record keeps the absolute, normalised form, so the expected value is built
    // the same way.
    EXPECT_EQ(Text(entry, "source"), fs::absolute(source).lexically_normal().string());
    const JsonValue* options = entry->Find("options");
    EXPECT_EQ(Text(options, "slot"), "sad");
    EXPECT_EQ(Text(options, "fps"), "10");
    // Compared as a number, since 2.5 can be written in several ways, such as 2.500000.
    EXPECT_DOUBLE_EQ(std::stod(Text(options, "scale")), 2.5);
    // The stamp can be taken after the imports because nothing has written to the source since.
    // Its values are compared as text, which keeps every digit of the nanosecond count; a double
    // could not.
    const FileStamp stamp = StampOf(source);
    EXPECT_EQ(Text(entry, "size"), std::to_string(stamp.size));
    EXPECT_EQ(Text(entry, "modified_ns"), std::to_string(stamp.modifiedNanoseconds));
}

TEST(ImportProgram, FindsTheProductionAsKaploDoes)
{
    Scratch scratch;
    const std::string source = WriteGltf(scratch.Path(""), "scene");
    const fs::path previous = fs::current_path();
    // The working directory belongs to the whole test process and is passed on to the child, which
    // gets no --data here.
    fs::current_path(scratch.Production());
    ProcessResult r = Import({source, "--slot", "drim"});
    // Restored before the ASSERT, which would leave the test at once and keep the process in a
    // folder that Scratch is about to delete.
    fs::current_path(previous);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(scratch.Escena("drim.k3d"))) << "the working directory holds escena/";

    // Nothing creates this folder, and the message must name it.
    ProcessResult nowhere = Import({source, "--slot", "drim", "--data", scratch.Path("nothing")});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find(scratch.Path("nothing")), std::string::npos) << nowhere.err;
}

TEST(ImportProgram, ListsTheNamesTheSetUpStylesInEachSlot)
{
    struct Case {
        const char* slot;
        const char* names;
    } cases[] = {
        {"day", "p1\np2\np3\np4\np5\np6\np7\n"},
        {"sad", "p1\np2\np3\np4\np5\np6\np7\n"},
        {"stun", "p1\np2\np3\np4\n"},
        {"drim", "CCPA1\nCCPA2\nCCPA3\nCCPA4\nCCPA5\nCCPA6\nCCPA7\nCCPA8\nCCPA9\nCCPA10\nCCPA13\nCCPA22\n"},
    };
    for (const Case& c : cases) {
        // Listing names takes neither a source nor a production, so no Scratch is needed.
        ProcessResult r = Import({"--slot", c.slot, "--names"});
        EXPECT_EQ(r.status, 0) << c.slot << ": " << r.err;
        EXPECT_EQ(r.out, c.names) << c.slot;
    }
    ProcessResult unknown = Import({"--slot", "night", "--names"});
    // An unknown slot is a mistake in the arguments and exits with 2, while a refused source exits
    // with 1.
    EXPECT_EQ(unknown.status, 2);
}

TEST(ImportProgram, RefusesWithOneLineAndWritesNothing)
{
    // The figures lie just past the limits. A grid of 257 x 257 has 66049 vertices and 256 * 256 *
    // 2 = 131072 triangles, both above 65535. An animation of 70 seconds needs --fps 1000 to pass
    // 65536 frames; at 25 a second it would have only 1751.
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> make;  // the source, made in the folder
        std::vector<std::string> options;
        const char* says;
    } cases[] = {
        {"a mesh over the capacities",
         [](const std::string& d) { GltfOptions o; o.gridSide = 257; return WriteGltf(d, "big", o); }, {},
         "has 66049 vertices and 131072 triangles; a K3D object holds at most 65535 of each"},
        {"no camera", [](const std::string& d) { return WriteObj(d, "cube"); }, {},
         "the scene has no camera; a K3D scene is seen through its first camera"},
        {"\"Camera\" in a name before the first camera",
         [](const std::string& d) { GltfOptions o; o.cubeName = "MyCameraBox"; return WriteGltf(d, "named", o); }, {},
         "object \"MyCameraBox\" holds \"Camera\" in its name"},
        {"a damaged glTF",
         [](const std::string& d) {
             const std::string path = WriteGltf(d, "damaged");
             const std::string text = ReadText(path);
             // Half of the text leaves the outermost JSON brace unclosed, so it cannot parse
             // wherever the cut falls.
             WriteText(path, text.substr(0, text.size() / 2));
             return path;
         },
         {}, "cannot be read as a 3D scene"},
        {"more frames than a scene holds",
         [](const std::string& d) { GltfOptions o; o.seconds = 70.0; return WriteGltf(d, "long", o); }, {"--fps", "1000"},
         "more than the 65536 frames a scene holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder's name comes from the test's name, so all cases use the same path. Declared
        // inside the loop, it is removed at the end of each case and nothing carries over to the
        // next.
        Scratch scratch;
        const std::string old = "the slot's file before the import";
        // The slot already holds a file, so a refused import that emptied or replaced it would be
        // noticed.
        WriteText(scratch.Escena("day.k3d"), old);
        const std::string source = c.make(scratch.Path(""));
        std::vector<std::string> arguments = {source, "--slot", "day", "--data", scratch.Production()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        ProcessResult r = Import(arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The message must start with the source path exactly as it was given, double slash
        // included.
        EXPECT_EQ(r.err.rfind("kaplo-import: " + source + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(ReadText(scratch.Escena("day.k3d")), old) << "the slot's file stays as it was";
        EXPECT_FALSE(fs::exists(scratch.Escena("imports.json")));
        // No file whose name starts with the temporary prefix may stay behind; npos means that the
        // name does not start with it.
        for (const auto& entry : fs::directory_iterator(scratch.Production() + "/escena"))
            EXPECT_EQ(entry.path().filename().string().rfind(".kaplo-tmp", 0), std::string::npos) << entry.path();
    }
}
