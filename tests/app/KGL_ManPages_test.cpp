// The man pages against the programs: --help exits 0 for every installed program, every
// option its --help prints is in its man page, each page has the sections a reader looks
// for and renders without a groff warning, and the control commands kaplo's page lists are
// commands the control channel knows.
#include "studio/KGL_ControlCommand.h"
#include "studio/KGL_StudioCommands.h"
#include "common/KGL_File.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const kPrograms[] = {"kaplo", "kaplo-timeline", "kaplo-inspect", "kaplo-generate", "kaplo-import", "kaplo-new"};

std::string ReadText(const std::string& path)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadWholeFile(path.c_str(), bytes)) << path;
    return std::string(bytes.begin(), bytes.end());
}

// The page as a reader sees its words: "\-" is "-" and the font changes are gone.
std::string PlainRoff(const std::string& page)
{
    std::string plain = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    plain = std::regex_replace(plain, std::regex(R"(\\f[BIRP])"), "");
    return std::regex_replace(plain, std::regex(R"(\\\(mu)"), "x");
}

// Every "-x" or "--name" that starts a word of the text (after a blank, a comma, '[' or '|').
std::set<std::string> OptionsIn(const std::string& text)
{
    std::set<std::string> options;
    const std::regex option(R"((^|[\s,\[|])(--?[A-Za-z][A-Za-z0-9-]*))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        options.insert((*it)[2].str());
    return options;
}

// The lines of one section (".SH NAME" up to the next ".SH").
std::string Section(const std::string& page, const std::string& name)
{
    const size_t start = page.find(".SH " + name + "\n");
    if (start == std::string::npos)
        return "";
    const size_t end = page.find("\n.SH ", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

TEST(ManPages, EveryOptionHelpPrintsIsInTheManPage)
{
    for (const char* program : kPrograms) {
        SCOPED_TRACE(program);
        ProcessResult help = RunProcess({BinPath(program), "--help"}, kProgramLimitMs);
        ASSERT_FALSE(help.timedOut);
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.err, "");
        const std::set<std::string> options = OptionsIn(help.out);
        EXPECT_TRUE(options.count("--help")) << help.out;
        const std::set<std::string> documented = OptionsIn(PlainRoff(ReadText(SourcePath("packaging/") + program + ".1")));
        for (const std::string& option : options)
            EXPECT_TRUE(documented.count(option)) << option << " is printed by --help but missing in " << program << ".1";
    }
}

TEST(ManPages, EveryPageHasTheSectionsAReaderLooksForAndRendersCleanly)
{
    for (const char* program : kPrograms) {
        SCOPED_TRACE(program);
        const std::string path = SourcePath("packaging/") + program + ".1";
        const std::string page = ReadText(path);
        for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "SEE ALSO"})
            EXPECT_NE(Section(page, section), "") << section;
        // groff's warnings are what lintian and man show as broken lines.
        ProcessResult render = RunProcess({"groff", "-man", "-ww", "-z", "-t", path}, kProgramLimitMs);
        ASSERT_FALSE(render.timedOut);
        EXPECT_EQ(render.status, 0) << render.err;
        EXPECT_EQ(render.err, "");
    }
}

TEST(ManPages, KaploDocumentsItsStudioKeysAndOnlyControlCommandsThatExist)
{
    const std::string page = ReadText(SourcePath("packaging/kaplo.1"));
    const std::string keys = Section(page, "STUDIO KEYS");
    for (const char* key : {"Space", "PageUp", "Home", "Backspace", "F5", "F1", "Escape"})
        EXPECT_NE(keys.find(key), std::string::npos) << key;

    // Each ".B verb" or ".BI verb ..." of the section names a command; its first word must not be unknown.
    const std::string commands = Section(page, "CONTROL COMMANDS");
    const std::regex entry(R"(\n\.TP[^\n]*\n\.B[IR]? ([a-z-]+))");
    int listed = 0;
    for (auto it = std::sregex_iterator(commands.begin(), commands.end(), entry); it != std::sregex_iterator(); ++it) {
        const std::string verb = (*it)[1].str();
        const ControlCommand command = ParseControlLine(verb);
        EXPECT_EQ(command.error.find("unknown command"), std::string::npos) << verb << ": " << command.error;
        ++listed;
    }
    EXPECT_GE(listed, 9) << commands;  // pause, play, step, seek, reload, overlay, status, screenshot, quit
}
