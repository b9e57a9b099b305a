// kaplo-manpages PAGE OUT: the man page PAGE with its made blocks (the studio's keys and
// commands, the event table) written from the product's tables, into OUT. The build makes the
// installed pages so; a test keeps the pages in the source tree equal to what it makes.
#include "common/KGL_File.h"
#include "studio/KGL_StudioManual.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: kaplo-manpages PAGE OUT\n", stderr);
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(argv[1], bytes)) {
        std::fprintf(stderr, "kaplo-manpages: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string page(bytes.begin(), bytes.end());
    WriteMadeBlocks(page);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << page;
    out.close();
    if (!out) {
        std::fprintf(stderr, "kaplo-manpages: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
