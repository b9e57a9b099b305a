// make install staged into a temporary prefix: the programs, the production, the man pages,
// the desktop entry, its icon, the AppStream metadata and the copyright land where they
// belong, and the staged program plays its installed production headless from any directory.
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

TEST(Install, TheStagedProgramPlaysItsInstalledProductionFromAnyDirectory)
{
    const std::string build = BuildPath("");
    const fs::path prefix = TempPath("staged/usr");
    fs::remove_all(TempPath("staged"));
    ProcessResult install = RunProcess({"cmake", "--install", build, "--prefix", prefix.string()}, 300000);
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    for (const char* file : {"bin/kaplo", "bin/kaplo-inspect", "bin/kaplo-timeline", "bin/kaplo-generate", "bin/kaplo-import", "bin/kaplo-new",
                             "share/kaplo/escena/actions.bin", "share/kaplo/escena/TRK-KAPLO.mp3",
                             "share/kaplo/dialog.png", "share/man/man1/kaplo.1.gz", "share/man/man1/kaplo-inspect.1.gz",
                             "share/man/man1/kaplo-timeline.1.gz", "share/man/man1/kaplo-generate.1.gz",
                             "share/man/man1/kaplo-import.1.gz", "share/man/man1/kaplo-new.1.gz",
                             "share/applications/kaplo.desktop", "share/icons/hicolor/scalable/apps/kaplo.svg",
                             "share/metainfo/org.kaplo.kaplo.metainfo.xml", "share/doc/kaplo/copyright",
                             "share/doc/kaplo/changelog.Debian.gz"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;

    const fs::path elsewhere = TempPath("staged-run");
    fs::create_directories(elsewhere);
    const fs::path previous = fs::current_path();
    fs::current_path(elsewhere);
    ProcessResult run = RunProcess({(prefix / "bin/kaplo").string(), "--headless", "--steps", "3", "--resolution",
                                    "32x24", "--frames", "out"},
                                   120000);
    fs::current_path(previous);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");  // the installed production is whole: no loader spoke
    EXPECT_TRUE(fs::exists(elsewhere / "out/frame_000003.png"));
}
