// Every example in README.md and docs/*.md runs: each command line of kaplo or one of its
// tools found in a fenced or an indented code block is run (in a fresh directory, the build's
// own files standing in for build/...) and must end with status 0. kaplo's options must be
// accepted as written; the run is headless at a small size, one second long when the example
// gives no length and at most ten seconds when it gives a longer one. An example marked
// "# on a display" (the dialog, the studio, the calibration) or "# with the lines below" (a
// program started in the background for the commands that follow) is not run: its options
// must be accepted and the files it names must exist.
#include "app/KGL_CommandLine.h"
#include "common/KGL_File.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kDisplayMark = "# on a display";
const char* const kSequenceMark = "# with the lines below";
const char* const kExampleSize = "64x48";
constexpr double kLongestRunSeconds = 10.0;  // of music after --start, in a run of an example

struct Example {
    std::string where;               // "README.md:123"
    std::vector<std::string> words;  // the command line, the program first
    bool onDisplay = false;
};

// Words as a shell splits them: blanks separate, quotes group, a '#' after a blank starts a comment.
std::vector<std::string> ShellWords(const std::string& line, std::string& comment)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '#' && !inWord) {
            comment = line.substr(i);
            break;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

// "kaplo", "build/bin/kaplo", "/usr/bin/kaplo-timeline" ... as the program's name; empty otherwise.
std::string ProgramOf(const std::string& word)
{
    const std::string name = fs::path(word).filename().string();
    for (const char* program : {"kaplo", "kaplo-timeline", "kaplo-inspect", "kaplo-generate"})
        if (name == program)
            return name;
    return "";
}

// The command lines of one Markdown file's code blocks: fenced (```) or indented by four spaces
// after a blank line; a line ending in '\' goes on on the next one; "$ " before a command is a prompt.
std::vector<Example> ExamplesIn(const fs::path& file, const std::string& shownName)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadWholeFile(file.c_str(), bytes)) << file;
    std::vector<std::string> lines = OutputLines(std::string(bytes.begin(), bytes.end()));
    std::vector<Example> examples;
    bool fenced = false, indented = false, previousBlank = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const bool blank = line.find_first_not_of(" \t") == std::string::npos;
        const size_t indent = line.find_first_not_of(' ');
        if (indent != std::string::npos && indent < 4 && line.compare(indent, 3, "```") == 0) {
            fenced = !fenced;
            previousBlank = false;
            continue;
        }
        indented = !fenced && (line.rfind("    ", 0) == 0 || line.rfind("\t", 0) == 0) && (indented || previousBlank);
        previousBlank = blank;
        if (!(fenced || indented) || blank)
            continue;
        std::string text = line;
        const size_t first = i;
        while (!text.empty() && text.back() == '\\' && i + 1 < lines.size())
            text = text.substr(0, text.size() - 1) + " " + lines[++i];
        std::string comment;
        std::vector<std::string> words = ShellWords(text, comment);
        if (!words.empty() && words[0] == "$")
            words.erase(words.begin());
        if (!words.empty() && words.back() == "&")
            words.pop_back();
        if (words.empty() || ProgramOf(words[0]).empty())
            continue;
        Example example;
        example.where = shownName + ":" + std::to_string(first + 1);
        example.words = words;
        example.onDisplay = comment.find(kDisplayMark) == 0 || comment.find(kSequenceMark) == 0;
        examples.push_back(example);
    }
    return examples;
}

std::vector<Example> AllExamples()
{
    std::vector<Example> examples = ExamplesIn(SourcePath("README.md"), "README.md");
    std::vector<fs::path> docs;
    // The tutorial's commands build on one another in one folder: tests/tools runs them in order.
    for (const fs::directory_entry& entry : fs::directory_iterator(SourcePath("docs")))
        if (entry.path().extension() == ".md" && entry.path().filename() != "own-production.md")
            docs.push_back(entry.path());
    std::sort(docs.begin(), docs.end());
    for (const fs::path& doc : docs) {
        std::vector<Example> more = ExamplesIn(doc, "docs/" + doc.filename().string());
        examples.insert(examples.end(), more.begin(), more.end());
    }
    return examples;
}

// A path of the example as the test sees it: the build's files for build/..., the source tree's
// for a file of it (tools/content/timeline.txt); anything else, an output, stays relative.
std::string Resolved(const std::string& path)
{
    if (path.rfind("build/", 0) == 0 && fs::exists(BuildPath(path.substr(6))))
        return BuildPath(path.substr(6));
    if (!path.empty() && path[0] != '-' && path[0] != '/' && fs::exists(SourcePath(path)))
        return SourcePath(path);
    return path;
}

bool HasOption(const std::vector<std::string>& words, const std::string& name)
{
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& w) { return w == name || w.rfind(name + "=", 0) == 0; });
}

// The value given to an option ("--data DIR" or "--data=DIR"); empty when absent.
std::string OptionValue(const std::vector<std::string>& words, const std::string& name)
{
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == name && i + 1 < words.size())
            return words[i + 1];
        if (words[i].rfind(name + "=", 0) == 0)
            return words[i].substr(name.size() + 1);
    }
    return "";
}

// The arguments a tool writes to, which must never land in the build: kaplo-generate's folder,
// kaplo-timeline compile's marks file.
bool IsToolOutput(const std::vector<std::string>& words, size_t index)
{
    const std::string program = ProgramOf(words[0]);
    return (program == "kaplo-generate" && index == 1) ||
           (program == "kaplo-timeline" && index == 3 && words.size() > 1 && words[1] == "compile");
}

// kaplo's options as written, parsed as kaplo parses them.
CommandLine ParsedExample(const Example& example)
{
    std::vector<const char*> argv;
    for (const std::string& w : example.words)
        argv.push_back(w.c_str());
    return ParseCommandLine(int(argv.size()), argv.data());
}

bool IsLengthOrSize(const std::string& word, bool replaceLength)
{
    if (word == "--resolution" || word.rfind("--resolution=", 0) == 0)
        return true;
    return replaceLength && (word == "--steps" || word == "--duration" || word.rfind("--steps=", 0) == 0 ||
                             word.rfind("--duration=", 0) == 0);
}

// kaplo headless at a small size and short: one second after its --start when it gives no length,
// at most kLongestRunSeconds when it gives a longer one.
std::vector<std::string> ShortKaploRun(const std::vector<std::string>& words, const RunOptions& asWritten)
{
    const double length = double(asWritten.steps) * 0.04 - asWritten.startSeconds;
    const bool keepLength = asWritten.steps >= 0 && length <= kLongestRunSeconds;
    std::vector<std::string> run = {words[0]};
    for (size_t i = 1; i < words.size(); ++i) {
        if (!IsLengthOrSize(words[i], !keepLength))
            run.push_back(words[i]);
        else if (words[i].find('=') == std::string::npos)
            ++i;  // its value goes with it
    }
    run.insert(run.end(), {"--resolution", kExampleSize});
    if (!keepLength)
        run.insert(run.end(), {"--duration", asWritten.steps < 0 ? "1" : std::to_string(int(kLongestRunSeconds))});
    if (!HasOption(run, "--headless") && !HasOption(run, "--export"))
        run.push_back("--headless");
    return run;
}

// The command line the test runs: the build's programs and files, kaplo made short.
std::vector<std::string> RunnableWords(const Example& example, const RunOptions& asWritten)
{
    std::vector<std::string> words = {BinPath(ProgramOf(example.words[0]))};
    for (size_t i = 1; i < example.words.size(); ++i) {
        const std::string& w = example.words[i];
        const size_t eq = w.rfind("--", 0) == 0 ? w.find('=') : std::string::npos;
        if (IsToolOutput(example.words, i))
            words.push_back(w);
        else if (eq != std::string::npos)
            words.push_back(w.substr(0, eq + 1) + Resolved(w.substr(eq + 1)));
        else
            words.push_back(Resolved(w));
    }
    return ProgramOf(example.words[0]) == "kaplo" ? ShortKaploRun(words, asWritten) : words;
}

std::string Shown(const std::vector<std::string>& words)
{
    std::string shown;
    for (const std::string& w : words)
        shown += (shown.empty() ? "" : " ") + w;
    return shown;
}

} // namespace

TEST(Examples, TheExtractorFindsCommandsInBothKindsOfBlockAndTheDisplayMark)
{
    const fs::path doc = TempPath("extract.md");
    {
        FILE* f = std::fopen(doc.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("Text.\n\n"
                   "    build/bin/kaplo --headless --steps 5   # five steps\n"
                   "    make install\n"
                   "\n"
                   "- a list item\n"
                   "    kaplo --not-in-a-block\n"
                   "\n"
                   "```sh\n"
                   "$ kaplo --studio --timeline \"my timeline.txt\"   # on a display: the studio\n"
                   "kaplo-timeline decompile \\\n"
                   "    build/production/escena/actions.bin\n"
                   "echo kaplo\n"
                   "```\n"
                   "Inline `kaplo --go` is prose.\n",
                   f);
        std::fclose(f);
    }
    const std::vector<Example> examples = ExamplesIn(doc, "extract.md");
    ASSERT_EQ(examples.size(), 3u);
    EXPECT_EQ(Shown(examples[0].words), "build/bin/kaplo --headless --steps 5");
    EXPECT_EQ(examples[0].where, "extract.md:3");
    EXPECT_FALSE(examples[0].onDisplay);
    EXPECT_EQ(examples[1].words, (std::vector<std::string>{"kaplo", "--studio", "--timeline", "my timeline.txt"}));
    EXPECT_TRUE(examples[1].onDisplay);
    EXPECT_EQ(Shown(examples[2].words), "kaplo-timeline decompile build/production/escena/actions.bin");
}

TEST(Examples, EveryExampleOfTheReadmeAndTheDocsRuns)
{
    const std::vector<Example> examples = AllExamples();
    ASSERT_FALSE(examples.empty());
    const fs::path dir = TempPath("examples");
    for (const Example& example : examples) {
        SCOPED_TRACE(example.where + ": " + Shown(example.words));
        const bool isKaplo = ProgramOf(example.words[0]) == "kaplo";
        const CommandLine asWritten = isKaplo ? ParsedExample(example) : CommandLine{};
        EXPECT_EQ(asWritten.outcome, CommandLineOutcome::Run) << asWritten.error;
        if (example.onDisplay) {
            ASSERT_TRUE(isKaplo) << "only kaplo has examples that need a display";
            for (const char* input : {"--data", "--timeline"}) {
                const std::string value = OptionValue(example.words, input);
                if (!value.empty()) {
                    EXPECT_TRUE(fs::exists(Resolved(value))) << input << " " << value;
                }
            }
            continue;
        }
        // Each example starts in an empty directory, so its outputs (out/, clip.mp4) land there.
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path previous = fs::current_path();
        fs::current_path(dir);
        const std::vector<std::string> words = RunnableWords(example, asWritten.run);
        ProcessResult run = RunProcess(words, kProgramLimitMs);
        fs::current_path(previous);
        ASSERT_FALSE(run.timedOut) << Shown(words);
        EXPECT_EQ(run.status, 0) << Shown(words) << "\n" << run.err;
    }
}
