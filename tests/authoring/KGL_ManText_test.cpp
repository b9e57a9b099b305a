// The man pages' made text: words escaped for roff, and a made block replaced in place, only
// when the page holds it.
#include "authoring/KGL_ManText.h"

#include <gtest/gtest.h>

TEST(ManText, WordsAreEscapedForRoffAndALeadingDotIsGuarded)
{
    EXPECT_EQ(RoffLine("--studio a-b"), "\\-\\-studio a\\-b");
    EXPECT_EQ(RoffLine("a\\b"), "a\\\\b");
    EXPECT_EQ(RoffLine(". (step)"), "\\&. (step)");
    EXPECT_EQ(RoffLine("'quoted"), "\\&'quoted");
    EXPECT_EQ(RoffQuoted("say \"hi\" -x"), "\"say \\(dqhi\\(dq \\-x\"");
}

TEST(ManText, AMadeBlockIsReplacedInPlaceAndAPageWithoutItIsLeftAlone)
{
    const std::string start = ".\\\" made from the event table; do not edit: kaplo-manpages writes it\n";
    const std::string end = ".\\\" end of what is made from the event table\n";
    std::string page = ".SH EVENTS\nwritten\n" + start + "old\n" + end + ".SH NEXT\n";
    ASSERT_TRUE(ReplaceMadeBlock(page, "event table", ".TP\nnew\n"));
    EXPECT_EQ(page, ".SH EVENTS\nwritten\n" + start + ".TP\nnew\n" + end + ".SH NEXT\n");
    const std::string made = page;
    ASSERT_TRUE(ReplaceMadeBlock(page, "event table", ".TP\nnew\n"));
    EXPECT_EQ(page, made);  // made again: the same page
    std::string other = ".SH EVENTS\n" + start + "no end\n";
    EXPECT_FALSE(ReplaceMadeBlock(other, "event table", "x\n"));
    EXPECT_EQ(other, ".SH EVENTS\n" + start + "no end\n");
    EXPECT_FALSE(ReplaceMadeBlock(page, "command table", "x\n"));
    EXPECT_EQ(page, made);
}
