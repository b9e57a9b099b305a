// The man pages against the programs: --help exits 0 for every installed program, every
// option its --help prints is in its man page, each page has the sections a reader looks
// for and renders without a groff warning, and the control commands kaplo's page lists are
// commands the control channel knows.
#include "authoring/KGL_EventListing.h"
#include "common/KGL_File.h"
#include "engine/KGL_EventTable.h"
#include "platform/KGL_Input.h"
#include "studio/KGL_ControlCommand.h"
#include "studio/KGL_StudioCommands.h"
#include "studio/KGL_StudioManual.h"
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
    const std::regex entry(R"(\n\.TP[^\n]*\n\.B[IR]? "?([a-z-]+))");
    int listed = 0;
    for (auto it = std::sregex_iterator(commands.begin(), commands.end(), entry); it != std::sregex_iterator(); ++it) {
        const std::string verb = (*it)[1].str();
        const ControlCommand command = ParseControlLine(verb);
        EXPECT_EQ(command.error.find("unknown command"), std::string::npos) << verb << ": " << command.error;
        ++listed;
    }
    EXPECT_GE(listed, 9) << commands;  // pause, play, step, seek, reload, overlay, status, screenshot, quit
}

// The keys, the commands and the events of the pages are made from the tables: the pages in
// the source tree hold what the tables make now (a row added, changed or taken out without the
// pages written again fails here: build/bin/kaplo-manpages PAGE PAGE writes them), and the
// build installs what it makes.
TEST(ManPages, TheKeysCommandsAndEventsOfThePagesAreWhatTheTablesMake)
{
    const struct {
        const char* page;
        int blocks;
    } pages[] = {{"kaplo.1", 2}, {"kaplo-timeline.1", 1}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        const std::string source = ReadText(SourcePath("packaging/") + p.page);
        std::string made = source;
        EXPECT_EQ(WriteMadeBlocks(made), p.blocks);
        EXPECT_TRUE(made == source) << "packaging/" << p.page << " differs from what the tables make";
        EXPECT_TRUE(ReadText(BinPath(std::string("../packaging/") + p.page)) == made)
            << "the build's page is not the one the tables make";
    }
    // Every binding and every command of the table, every event of the event table.
    const std::string kaplo = PlainRoff(ReadText(SourcePath("packaging/kaplo.1")));
    const std::string keys = Section(kaplo, "STUDIO KEYS"), commands = Section(kaplo, "CONTROL COMMANDS");
    for (const CommandRow& row : StudioCommands()) {
        EXPECT_NE(commands.find(std::string("\n.B \"") + row.name), std::string::npos) << row.name;
        for (const KeyBinding& binding : row.keys) {
            if (binding.key != 0) {
                EXPECT_NE(keys.find(ChordName(binding.key, binding.modifiers) + " (" + row.name), std::string::npos)
                    << row.name << " " << binding.words;
            }
        }
    }
    EXPECT_NE(keys.find("F1 (help)"), std::string::npos);
    EXPECT_NE(keys.find("F2 (overlay toggle)"), std::string::npos);
    const std::string events = Section(PlainRoff(ReadText(SourcePath("packaging/kaplo-timeline.1"))), "EVENTS");
    for (const EventInfo& row : EventTable())
        EXPECT_NE(events.find(std::string("\n.BR \"") + row.name + "\" \" (" + std::to_string(row.number) + ", "),
                  std::string::npos)
            << row.name;
}

// `kaplo-timeline events` prints the listing made from the event table, a line an event.
TEST(ManPages, KaploTimelineEventsListsEveryEventWithItsKindAndEnvelope)
{
    const ProcessResult listed = RunProcess({BinPath("kaplo-timeline"), "events"}, kProgramLimitMs);
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::string expected;
    for (const std::string& line : EventListing())
        expected += line + "\n";
    EXPECT_EQ(listed.out, expected);
    EXPECT_EQ(EventListing().size(), EventTable().size());
    EXPECT_NE(listed.out.find("white-flash     20   flash          plane 0: rises 9 steps after the one it fires on to its "
                              "peak, the plane idle again 27 steps after it\n"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("scene-drim      2    scene          acts on the step it fires on\n"), std::string::npos);
}
