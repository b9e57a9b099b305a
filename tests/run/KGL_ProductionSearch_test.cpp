// Where kaplo finds its production: --data alone when given, else the working directory,
// then ../production and ../share/kaplo beside the program.
#include "run/KGL_ProductionSearch.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
// A tree: <root>/bin/kaplo, and escena/ folders where the case puts them.
struct Tree {
    fs::path root;
    // TempPath gives the same folder for the same name, so each case passes its own name to keep
    // its tree apart.
    explicit Tree(const std::string& name) : root(TempPath(name))
    {
        // An escena folder left by an earlier run would be found and change the result, so the
        // tree starts empty.
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        fs::create_directories(root / "work");
        fs::create_directories(root / "given");
    }
    void Production(const std::string& dir) const { fs::create_directories(root / dir / "escena"); }
    // Results are compared as text, so the expected path is brought to normal form, without "." or
    // ".." parts.
    std::string Path(const std::string& dir) const { return (root / dir).lexically_normal().string(); }
    // No file is ever created here: the search gets only the path, from which bin/../production
    // and bin/../share/kaplo follow.
    std::string Program() const { return (root / "bin" / "kaplo").string(); }
};
} // namespace

TEST(ProductionSearch, TakesTheFirstFolderThatHoldsEscena)
{
    struct Case {
        const char* name;
        std::vector<std::string> productions;  // folders of the tree that hold escena/
        bool dataGiven;
        const char* found;                     // folder of the tree, or "" for none
        // Places tried, counting the one that matched: "build-tree" misses in work, then hits
        // production, so 2; "none" misses in all three, so 3.
        size_t looked;
    };
    const Case cases[] = {
        {"given", {"given", "work", "production"}, true, "given", 1},
        {"given-empty", {"work", "production"}, true, "", 1},  // --data is the only place looked at
        {"working", {"work", "production", "share/kaplo"}, false, "work", 1},
        {"build-tree", {"production", "share/kaplo"}, false, "production", 2},
        {"installed", {"share/kaplo"}, false, "share/kaplo", 3},
        {"none", {}, false, "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree(std::string("search-") + c.name);
        for (const std::string& dir : c.productions)
            tree.Production(dir);
        // An empty first argument stands for no --data.
        ProductionSearch search =
            FindProduction(c.dataGiven ? tree.Path("given") : "", tree.Path("work"), tree.Program());
        // *c.found is the first character, which is zero for "", so a case without a production
        // expects an empty string.
        EXPECT_EQ(search.found, *c.found ? tree.Path(c.found) : "");
        EXPECT_EQ(search.looked.size(), c.looked);
    }
}

TEST(ProductionSearch, AFileNamedEscenaIsNoProduction)
{
    Tree tree("search-file");
    // The unnamed stream closes at the end of this statement, so the file is on disk before the
    // search runs.
    std::ofstream(tree.root / "work" / "escena") << "not a folder";
    // No other place in this tree holds escena either, so accepting the plain file is the only way
    // to get a result.
    ProductionSearch search = FindProduction("", tree.Path("work"), tree.Program());
    EXPECT_EQ(search.found, "");
}

TEST(ProductionSearch, TheMessageNamesEveryPlaceAndData)
{
    Tree tree("search-message");
    ProductionSearch search = FindProduction("", tree.Path("work"), tree.Program());
    const std::string message = NoProductionMessage(search);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(message.rfind("kaplo: no production found", 0), 0u) << message;
    for (const char* place : {"work", "production", "share/kaplo"})
        EXPECT_NE(message.find(tree.Path(place)), std::string::npos) << message;
    EXPECT_NE(message.find("--data"), std::string::npos);
    EXPECT_EQ(message.find('\n'), std::string::npos);
}
