// The echo of a piece of a control line, at its edges: cut at exactly 40 bytes, and every byte
// outside printable ASCII (DEL and the bytes above it too) written as \xHH.
#include "studio/KGL_ControlCommand.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ControlCommandPromises, EchoesAreCutAtFortyBytesAndEscapeEveryByteOutsidePrintableAscii)
{
    const struct {
        std::string text;
        std::string echo;
    } cases[] = {
        {std::string(40, 'x'), "\"" + std::string(40, 'x') + "\""},
        {std::string(41, 'x'), "\"" + std::string(40, 'x') + "\"..."},
        {std::string(39, 'x') + "\"y", "\"" + std::string(39, 'x') + "\\\"\"..."},
        {"\x7f", "\"\\x7f\""},
        {"\x1f ~", "\"\\x1f ~\""},
        {"\xc3\xa9", "\"\\xc3\\xa9\""},
        {"", "\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Quoted(c.text), c.echo) << c.text.size() << " bytes";
}

} // namespace
