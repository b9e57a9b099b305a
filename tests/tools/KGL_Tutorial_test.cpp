// docs/own-production.md as a maker follows it: a folder holding a song (rendered here at its own
// tempo), a glTF scene and a PNG logo, and every command of the document's code blocks run in
// order in that folder with the build's programs. The commands marked "# on a display" (the
// studio) are not run; the folder they open must exist by then. kaplo's runs are made small
// (--resolution), as the README's examples are; the video must hold the whole song.
#include "tests/import/KGL_ImportFixture.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"
#include "tests/support/KGL_TestWav.h"
#include "tools/makers/KGL_Song.h"

#include "common/KGL_File.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr const char* kDisplayMark = "# on a display";
constexpr const char* kSize = "160x90";

struct Command {
    int line = 0;
    std::vector<std::string> words;
    bool onDisplay = false;
};

// The command lines of the fenced code blocks, split at blanks, a '#' after a blank starting a comment.
std::vector<Command> CommandsOf(const std::string& text)
{
    std::vector<Command> commands;
    bool fenced = false;
    const std::vector<std::string> lines = OutputLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("```", 0) == 0) {
            fenced = !fenced;
            continue;
        }
        if (!fenced)
            continue;
        Command command;
        command.line = int(i + 1);
        const size_t hash = lines[i].find(" #");
        command.onDisplay = hash != std::string::npos && lines[i].find(kDisplayMark, hash) == hash + 1;
        std::istringstream in(lines[i].substr(0, hash));
        for (std::string word; in >> word;)
            command.words.push_back(word);
        if (!command.words.empty())
            commands.push_back(command);
    }
    return commands;
}

// The build's program for the command's first word; empty when it is none of ours.
std::string Program(const std::string& word)
{
    for (const char* program : {"kaplo", "kaplo-new", "kaplo-import", "kaplo-inspect", "kaplo-timeline"})
        if (word == program)
            return BinPath(program);
    return "";
}


} // namespace

TEST(Tutorial, EveryCommandOfOwnProductionRunsInOrderAndMakesTheVideoOfTheSong)
{
    importtest::Scratch scratch;
    const std::string folder = scratch.Path("maker");
    fs::create_directories(folder);
    // The maker's three files: a song at 100 beats a minute, 16 bars (38.4 s), a scene and a logo.
    SongForm form;
    form.beatsPerMinute = 100;
    form.bars = 16;
    form.beat = 2;
    form.day = 6;
    form.breakdown = 10;
    form.finale = 12;
    form.outro = 15;
    WriteWav(folder + "/song.wav", RenderSong(form));
    const std::string scene = importtest::WriteGltf(folder, "scene");
    ASSERT_EQ(scene, folder + "/scene.gltf");
    importtest::WriteBandsPng(folder + "/logo.png", 250, 60, {{250, 40, 40}, {40, 250, 40}, {40, 40, 250}});

    std::vector<uint8_t> doc;
    ASSERT_TRUE(ReadWholeFile(SourcePath("docs/own-production.md").c_str(), doc));
    const std::vector<Command> commands = CommandsOf(std::string(doc.begin(), doc.end()));
    ASSERT_GE(commands.size(), 6u);
    bool exported = false;
    for (const Command& command : commands) {
        SCOPED_TRACE("docs/own-production.md:" + std::to_string(command.line));
        const std::string program = Program(command.words[0]);
        ASSERT_FALSE(program.empty()) << command.words[0] << " is not one of kaplo's programs";
        if (command.onDisplay) {
            const auto data = std::find(command.words.begin(), command.words.end(), "--data");
            ASSERT_NE(data, command.words.end());
            EXPECT_TRUE(fs::is_directory(folder + "/" + *(data + 1) + "/escena"));
            continue;
        }
        std::vector<std::string> args = {program};
        for (size_t i = 1; i < command.words.size(); ++i) {
            if (command.words[i] == "--resolution") {
                ++i;
                continue;
            }
            args.push_back(command.words[i]);
        }
        if (command.words[0] == "kaplo")
            args.insert(args.end(), {"--resolution", kSize});
        exported = exported || std::find(args.begin(), args.end(), "--export") != args.end();
        const fs::path previous = fs::current_path();
        fs::current_path(folder);
        const ProcessResult run = RunProcess(args, kProgramLimitMs);
        fs::current_path(previous);
        ASSERT_FALSE(run.timedOut);
        ASSERT_EQ(run.status, 0) << run.err << run.out;
        if (command.words[0] == "kaplo-import" && command.words[1] != "--slot") {
            EXPECT_EQ(run.out.rfind("wrote escena/", 0), 0u) << run.out;
        }
    }
    ASSERT_TRUE(exported) << "the tutorial makes no video";

    // The video holds the whole song: its steps to the one that reaches the end, 38.4 s.
    const ProcessResult probe = RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                            "-show_entries", "stream=nb_read_frames,width", "-of", "default=nw=1",
                                            folder + "/show.mp4"},
                                           kProgramLimitMs);
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_NE(probe.out.find("nb_read_frames=961"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("width=160"), std::string::npos) << probe.out;
    EXPECT_TRUE(fs::exists(folder + "/frames/frame_000251.png"));  // the first step of second 10
}
