// The generated production: made twice to the same bytes, and every file read
// back with the product's own loaders, carrying every name and count the script
// relies on.
#include "common/KGL_File.h"
#include "common/KGL_Messages.h"
#include "engine/KGL_EventTable.h"
#include "engine/KGL_Events.h"
#include "engine/KGL_Production.h"
#include "engine/KGL_Timeline.h"
#include "pic2d/KGL_JpegImage.h"
#include "pic2d/KGL_K2D.h"
#include "platform/KGL_AudioDecoder.h"
#include "scene3d/KGL_Scene3D.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"
#include "tools/makers/KGL_Song.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The files of the escena directory that two runs must make alike; dialog.png lies one level above
// and is added by the test itself.
const char* const kEscenaFiles[] = {"drim.k3d", "day.k3d", "sad.k3d", "stun.k3d", "load.k2d", "logo_h.k2d",
                                    "logo_d.k2d", "over.k2d", "over2.k2d", "over3.k2d", "over4.k2d", "part.k2d",
                                    "raw.dat", "raw2.dat", "TRK-KAPLO.mp3", "actions.bin"};

// Counts what the loaders report. The sink is a plain function without state of its own, so the
// count lives here; SetUp clears it, and a test that expects 0 says that nothing was reported
// since its start.
int messages = 0;
void CountMessage(const char*, const char*) { ++messages; }

// v & (v - 1) clears the lowest set bit: 64 & 63 is 0, but 48 & 47 leaves 32. Zero would pass that
// test too, so it is ruled out first.
bool PowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

int Generate(const std::string& dir)
{
    // The old directory goes first, so a file left by an earlier run cannot stand in for one this
    // run failed to make.
    std::filesystem::remove_all(dir);
    const std::string command =
        BinPath("kaplo-generate") + " '" + dir + "' '" + SourcePath("tools/content/timeline.txt") + "'";
    // The raw status of the shell: callers only compare it with 0, which means that the generator
    // ran and succeeded.
    return std::system(command.c_str());
}

// The production the build made (<build>/production, refreshed before this program is built);
// made afresh in a temporary directory when the program runs outside a build tree.
std::string BuiltProduction()
{
    const char* build = std::getenv("KAPLO_BUILD");
    const std::string dir = build ? std::string(build) + "/production" : std::string();
    // actions.bin stands for the whole production here: without it the directory counts as not
    // made, and a fresh one is generated.
    if (!dir.empty() && std::filesystem::exists(dir + "/escena/actions.bin"))
        return dir;
    const std::string fresh = TempPath("production_built");
    return Generate(fresh) == 0 ? fresh : std::string();
}

// All tests of the suite read one production, whose directory is found or made once in
// SetUpTestSuite and kept in `first`. An empty path means that generating failed, and SetUp then
// stops each test before its body runs.
class Production : public GLTest {
protected:
    static void SetUpTestSuite() { first = BuiltProduction(); }
    void SetUp() override
    {
        GLTest::SetUp();
        ASSERT_FALSE(first.empty()) << "no production was made";
        messages = 0;
        SetMessageSink(CountMessage);
    }
    void TearDown() override { SetMessageSink(nullptr); }

    static std::string Escena(const std::string& name) { return first + "/escena/" + name; }

    // The records of a K2D file as the readers see them, each picture decoded.
    static std::vector<K2DPicture> Records(const std::string& name, std::vector<std::vector<uint8_t>>& keep)
    {
        K2DReader reader;
        EXPECT_TRUE(reader.Open(Escena(name).c_str(), k2dSceneNotFound)) << name;
        std::vector<K2DPicture> pictures;
        K2DPicture p;
        while (reader.Next(p)) {
            // Each picture is pointed at its own copy of the bytes, so it does not depend on what
            // the reader holds after the next call. When `keep` grows, the inner vectors move but
            // their heap bytes stay put. The caller must hold `keep` as long as it uses the
            // pictures.
            keep.emplace_back(p.stream.begin(), p.stream.end());
            p.stream = keep.back();
            pictures.push_back(p);
        }
        EXPECT_FALSE(reader.EndedEarly()) << name;
        // The loop ends on a damaged file as it does on a whole one, so the count read is also
        // held against the count the file announces.
        EXPECT_EQ(static_cast<int>(pictures.size()), reader.Announced()) << name;
        return pictures;
    }

    static std::string first;
};

std::string Production::first;

TEST_F(Production, AnotherRunGivesTheSameBytes)
{
    const std::string second = TempPath("production_again");
    ASSERT_EQ(Generate(second), 0);
    std::vector<std::string> names(std::begin(kEscenaFiles), std::end(kEscenaFiles));
    for (std::string& n : names)
        n = "escena/" + n;
    // Added after the loop because it must not get the escena/ prefix.
    names.push_back("dialog.png");
    for (const std::string& name : names) {
        std::vector<uint8_t> a, b;
        ASSERT_TRUE(ReadWholeFile((first + "/" + name).c_str(), a)) << name;
        ASSERT_TRUE(ReadWholeFile((second + "/" + name).c_str(), b)) << name;
        EXPECT_FALSE(a.empty()) << name;
        // Compared with EXPECT_TRUE so that a failure names the file instead of printing bytes of
        // both.
        EXPECT_TRUE(a == b) << name << " differs between two runs";
    }
}

struct K2DCase {
    const char* name;
    int records;
};

TEST_F(Production, PictureFilesHoldTheirLayersAsPowerOfTwoPictures)
{
    const K2DCase cases[] = {{"load.k2d", 2}, {"logo_h.k2d", 5}, {"logo_d.k2d", 8}, {"over.k2d", 3},
                             {"over2.k2d", 1}, {"over3.k2d", 1}, {"over4.k2d", 1}};
    for (const K2DCase& c : cases) {
        std::vector<std::vector<uint8_t>> keep;
        const std::vector<K2DPicture> pictures = Records(c.name, keep);
        // Must stop the test on a wrong count, since the loop below indexes the pictures up to
        // c.records.
        ASSERT_EQ(static_cast<int>(pictures.size()), c.records) << c.name;
        for (int i = 0; i < c.records; ++i) {
            // Slots run from 0 in file order, without gaps or repeats.
            EXPECT_EQ(pictures[i].slot, i) << c.name;
            JpegImage image;
            image.ReadSizeFromStream(pictures[i].stream);
            EXPECT_TRUE(PowerOfTwo(image.Width()) && PowerOfTwo(image.Height()))
                << c.name << " record " << i << " is " << image.Width() << " x " << image.Height();
        }
    }
    // part.k2d goes through the sprite reader instead of Records, and its pictures have a fixed
    // size, 32 x 32, rather than any power of two.
    K2DSprites sprites;
    EXPECT_TRUE(ReadK2DSprites(Escena("part.k2d").c_str(), sprites));
    EXPECT_GE(sprites.count, 1);
    EXPECT_LE(sprites.count, 3);
    for (int i = 0; i < sprites.count; ++i) {
        EXPECT_EQ(sprites.width[i], 32);
        EXPECT_EQ(sprites.height[i], 32);
    }
    for (const char* raw : {"raw.dat", "raw2.dat"}) {
        JpegImage image;
        image.ReadSize(Escena(raw).c_str());
        EXPECT_TRUE(PowerOfTwo(image.Width()) && PowerOfTwo(image.Height())) << raw;
    }
    EXPECT_EQ(messages, 0);
}

// Gives the first object of that name, or nullptr. The pointer leads into scene.objects, so it
// holds only while the scene keeps that vector unchanged.
const Object3D* FindObject(const Scene3D& scene, const std::string& name)
{
    for (const Object3D& o : scene.objects)
        if (name == o.name)
            return &o;
    return nullptr;
}

// Loads a scene the way the set-up does (file, GL state, textures) and checks what every scene needs.
void LoadScene(Scene3D& scene, const std::string& path, int minimumCameras)
{
    // A failed ASSERT leaves only this function: the calling test goes on with its next scene, and
    // its later checks then run on a scene that did not load.
    ASSERT_TRUE(scene.Load(path.c_str())) << path << ": " << scene.LoadProblem();
    scene.SetupGL(64, 64);
    scene.UploadTextures(kRawPicturePath, kRawPicture2Path);
    EXPECT_GE(static_cast<int>(scene.cameraCount), minimumCameras) << path;
    // One key for each frame from 0 to lastFrame, both included: a last frame of 250 needs 251
    // keys.
    EXPECT_EQ(scene.trackKeyCount, scene.lastFrame + 1) << path;
    EXPECT_GT(scene.lastFrame, 200u) << path << " loops too soon";
    int flying = 0;
    // A camera counts only with both tracks, position and target, so one that lacks either makes
    // the sum fall short of cameraCount.
    for (const Camera3D& c : scene.cameras)
        flying += c.hasPositionTrack == 1 && c.hasTargetTrack == 1;
    EXPECT_EQ(flying, static_cast<int>(scene.cameraCount)) << path << ": every camera flies on its tracks";
    for (const Material3D& m : scene.materials)
        EXPECT_TRUE(PowerOfTwo(m.width) && PowerOfTwo(m.height)) << path << ": texture " << m.width << " x " << m.height;
    int moving = 0;
    for (const Object3D& o : scene.objects)
        moving += o.hasPositionTrack == 1 || o.hasRotationTrack == 1 || o.hasMorphTrack == 1;
    EXPECT_GE(moving, 3) << path;
}

void ExpectObjects(const Scene3D& scene, const std::vector<std::string>& names, bool textureLists)
{
    for (const std::string& name : names) {
        const Object3D* o = FindObject(scene, name);
        // Stops at the first missing name, because the object is dereferenced below.
        ASSERT_NE(o, nullptr) << name;
        if (textureLists) {
            // at() throws on a material index outside the scene's list, which fails the test
            // instead of reading past the end.
            const Material3D& m = scene.materials.at(o->materialIndex);
            EXPECT_EQ(m.hasTextureList, 1) << name;
            EXPECT_GE(m.textureCount, 2) << name << ": a base and an environment texture";
        }
    }
}

int AnimatedLights(const Scene3D& scene)
{
    int n = 0;
    for (const Light3D& l : scene.lights)
        n += l.animated == 1;
    return n;
}

int FovCameras(const Scene3D& scene)
{
    int n = 0;
    for (const Camera3D& c : scene.cameras)
        n += c.hasFovTrack == 1;
    return n;
}

TEST_F(Production, ScenesHoldEveryNameAndCountTheScriptUses)
{
    Scene3D drim, day, sad, stun;
    LoadScene(drim, Escena("drim.k3d"), 5);
    LoadScene(day, Escena("day.k3d"), 4);
    LoadScene(sad, Escena("sad.k3d"), 4);
    LoadScene(stun, Escena("stun.k3d"), 4);
    EXPECT_EQ(messages, 0);

    ExpectObjects(drim, {"CCPA1", "CCPA2", "CCPA3", "CCPA4", "CCPA5", "CCPA6", "CCPA7", "CCPA8", "CCPA9", "CCPA10",
                         "CCPA13", "CCPA22"}, false);
    EXPECT_GE(drim.lightCount, 1u);
    EXPECT_GE(AnimatedLights(drim), 1);

    ExpectObjects(day, {"p1", "p2", "p3", "p4", "p5", "p6", "p7"}, true);
    EXPECT_GE(AnimatedLights(day), 5);
    // The count above could be met by any five lights; the emitters need these very indices.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(day.lights.at(i).animated, 1) << "the emitters ride lights 0 to 4";
    EXPECT_GE(FovCameras(day), 4);
    EXPECT_LE(day.lightCount, 8u);

    ExpectObjects(sad, {"p1", "p2", "p3", "p4", "p5", "p6", "p7"}, true);
    EXPECT_GE(FovCameras(sad), 4);
    ExpectObjects(stun, {"p1", "p2", "p3", "p4"}, false);

    // One morphing object in any of the four scenes is enough, so the count runs over all of them.
    int morphing = 0;
    for (const Scene3D* s : {&drim, &day, &sad, &stun})
        for (const Object3D& o : s->objects)
            morphing += o.hasMorphTrack == 1;
    EXPECT_GE(morphing, 1);
}

TEST_F(Production, MarksAscendWithinTheMusicAndCoverEveryEvent)
{
    Events events;
    events.Load(Escena("actions.bin").c_str());
    EXPECT_EQ(messages, 0);
    ASSERT_GT(events.MarkCount(), 0);
    // The music's length in bytes, 4 to a stereo frame of 16-bit samples: 80 bars x 4 beats x
    // 22050 frames x 4 = 28224000, or 160 s.
    const uint32_t length = static_cast<uint32_t>(SongForm().TotalFrames() * 4);
    std::set<int> fired;
    for (int i = 0; i < events.MarkCount(); ++i) {
        if (i > 0) {
            // Equal times are allowed; only a step backwards fails.
            EXPECT_GE(events.MarkTime(i), events.MarkTime(i - 1)) << "mark " << i;
        }
        EXPECT_LT(events.MarkTime(i), length) << "mark " << i;
        // A position that is no multiple of 4 would fall inside a stereo frame.
        EXPECT_EQ(WrittenPosition(events.MarkTime(i)) % 4, 0u) << "mark " << i;
        fired.insert(events.MarkEvent(i));
    }
    // Runs the other way round from the loop above: each row of the event table needs at least one
    // mark, so a new event without a place in the timeline fails here.
    for (const EventInfo& row : EventTable())
        EXPECT_TRUE(fired.count(row.number)) << row.name << " never fires";
}

TEST_F(Production, TimelineCountsBarsAtTheMusicsTempo)
{
    std::vector<uint8_t> text;
    ASSERT_TRUE(ReadWholeFile(SourcePath("tools/content/timeline.txt").c_str(), text));
    const TimelineResult r = CompileTimeline(std::string(text.begin(), text.end()));
    ASSERT_TRUE(r.Ok()) << r.error;
    const SongForm form;
    // The timeline counts in bars and beats, and the synthesizer has its own form. Nothing but
    // this comparison ties the two here, so a tempo changed on one side alone shows up as a
    // failure.
    EXPECT_EQ(r.clock.beatsPerMinute, form.beatsPerMinute);
    EXPECT_EQ(r.clock.beatsPerBar, form.beatsPerBar);
    EXPECT_EQ(r.clock.sampleRate, form.sampleRate);
    EXPECT_EQ(r.clock.channels, 2);
}

TEST_F(Production, MusicDecodesToExactlyTheSynthesizedLength)
{
    const SongForm form;
    Mp3Decoder decoder;
    ASSERT_TRUE(decoder.OpenFile(Escena("TRK-KAPLO.mp3").c_str()));
    EXPECT_EQ(decoder.Rate(), form.sampleRate);
    EXPECT_EQ(decoder.Channels(), 2);
    EXPECT_EQ(decoder.LengthBytes(), form.TotalFrames() * 4);
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t decoded = 0;
    // The length checked above is what the decoder states; this loop counts what it really
    // delivers, up to 64 KiB a call until Read gives 0.
    for (size_t n; (n = decoder.Read(buffer.data(), buffer.size())) > 0;)
        decoded += n;
    EXPECT_EQ(decoded, form.TotalFrames() * 4);
}

} // namespace

namespace {

// The highest engine step among the written frames (frame_NNNNNN.png), or -1.
int LastFrameStep(const std::string& dir)
{
    int last = -1;
    std::error_code error;
    // With the error code a missing directory does not throw but gives an empty range, and the
    // result stays -1.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("frame_", 0) == 0)
            last = std::max(last, std::atoi(name.c_str() + 6));
    }
    return last;
}

TEST_F(Production, AHeadlessRunEndsByItselfWithTheMusic)
{
    // The virtual clock moves 7056 bytes a step: the music's end is reached on step L / 7056 + 1.
    const int endStep = static_cast<int>(SongForm().TotalFrames() * 4 / 7056) + 1;
    const std::string frames = TempPath("production_frames");
    // Frames of an earlier run would otherwise count in LastFrameStep and could hide a run that
    // stopped too soon.
    std::filesystem::remove_all(frames);
    // The step limit lies 500 beyond the expected end (28224000 / 7056 + 1 = 4001), so a run that
    // misses the music's end draws frames past it and fails below instead of being cut off at the
    // right place.
    const std::string command = BinPath("kaplo") + " --headless --resolution 64x48 --start 159 --steps " +
                                std::to_string(endStep + 500) + " --frames '" + frames + "' --data '" + first +
                                "' > '" + TempPath("production_run.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code: WEXITSTATUS means something only when
    // the program exited normally.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const int last = LastFrameStep(frames);
    EXPECT_GE(last, endStep - 2) << "the run stopped before the music's end";
    EXPECT_LE(last, endStep) << "the run went on after the music's end";
    std::vector<uint8_t> log;
    ReadWholeFile(TempPath("production_run.txt").c_str(), log);
    EXPECT_EQ(std::string(log.begin(), log.end()).find("ERROR"), std::string::npos) << std::string(log.begin(), log.end());
}

} // namespace

namespace {

struct Fired {
    uint32_t step;
    int event;
};

// The "step S pos P event E" lines of a trace.
std::vector<Fired> ParseTrace(const std::string& out)
{
    std::vector<Fired> fired;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        unsigned step = 0, position = 0;
        int event = 0;
        // The position is scanned only to recognise the line; lines that do not yield all three
        // numbers are skipped, so other output may be mixed in.
        if (std::sscanf(line.c_str(), "step %u pos %u event %d", &step, &position, &event) == 3)
            fired.push_back({step, event});
    }
    return fired;
}

// Goes by the event's name in the table, so a new event with "flash" in its name is covered at
// once, while white-swell has to be listed. A number without a row gives an empty name and false.
bool IsFlash(int event)
{
    const EventInfo* row = FindEvent(event);
    const std::string name = row ? row->name : "";
    return name.find("flash") != std::string::npos || name == "white-swell";
}

// Every line of the production's timeline lands its last event, the one the viewer sees
// on the beat, within one step of the line's time. A step's events fire before its frame
// is drawn, so the step that fires an event is the first frame that shows it.
TEST_F(Production, EveryLinesLastEventIsDrawnWithinOneStepOfItsTime)
{
    std::vector<uint8_t> text;
    ASSERT_TRUE(ReadWholeFile(SourcePath("tools/content/timeline.txt").c_str(), text));
    const TimelineResult timeline = CompileTimeline(std::string(text.begin(), text.end()));
    ASSERT_TRUE(timeline.Ok()) << timeline.error;

    const ProcessResult run = RunProcess({BinPath("kaplo"), "--headless", "--resolution", "16x16", "--trace",
                                          "--start", "1000", "--data", first},
                                         600000);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<Fired> fired = ParseTrace(run.out);
    // From here on firing i is paired with mark i, so the counts must agree before anything is
    // indexed.
    ASSERT_EQ(fired.size(), timeline.marks.size()) << "every mark fires once";

    const uint32_t step = timeline.clock.BytesPerStep();
    for (size_t i = 0; i < fired.size(); ++i) {
        ASSERT_EQ(fired[i].event, timeline.marks[i].event) << "mark " << i;
        // timeline.lines runs parallel to the marks and holds the line each came from; a mark is
        // the last of its line when the next one has another number or there is none.
        const bool lastOnLine = i + 1 == fired.size() || timeline.lines[i + 1] != timeline.lines[i];
        if (IsFlash(fired[i].event)) {
            EXPECT_TRUE(lastOnLine) << "line " << timeline.lines[i] << " lists its flash before another event";
        }
        if (!lastOnLine)
            continue;
        // The line's time is its last mark's; step S shows the music at (S - 1) steps. A line
        // whose events did not fit in the steps before its time (at the very start) waits
        // a step more for each event placed later than its step.
        const int64_t time = timeline.marks[i].time;
        int64_t allowed = step;
        // Walks back over the line's earlier marks; the one j places before the last should lie at
        // least j steps before the line's time. With a step of 7056, marks at 0, 0 and 7056 give:
        // j = 1 needs 0 or less and fits, j = 2 needs -7056 or less and does not, so allowed
        // becomes 14112. The sum is signed because it can drop below zero.
        for (size_t k = i; k > 0 && timeline.lines[k - 1] == timeline.lines[i]; --k)
            allowed += timeline.marks[k - 1].time > time - static_cast<int64_t>(i - k + 1) * step ? step : 0;
        // Step 26 shows position 25 x 7056 = 176400, which is one second. The cast comes before
        // the subtraction so that an early event gives a negative number instead of wrapping; a
        // result of exactly 0 also counts as too early.
        const int64_t late = static_cast<int64_t>(fired[i].step - 1) * step - time;
        EXPECT_GT(late, 0) << "line " << timeline.lines[i] << " fired before its time";
        EXPECT_LE(late, allowed) << "line " << timeline.lines[i] << " drawn later than a step after its time";
    }
}

} // namespace
