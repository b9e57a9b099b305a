// The export's place in the layering as its sources show it: export/ asks platform/ for every
// call of the OS (no system header, no POSIX call of its own), includes nothing of the program
// (app/) or the studio (studio/), and none of its components is in a circle of includes.
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
// A system header of the OS, or a call of a POSIX function or of the C library's rename and signal
// (std::filesystem's rename too: a file is put in place by the atomic writer alone).
const std::regex kOsUse(
    R"(#\s*include\s*<(unistd\.h|fcntl\.h|poll\.h|spawn\.h|signal\.h|csignal|sys/[a-z_]+\.h)>|)"
    R"((^|[^A-Za-z0-9_.>:]|std::|[^:]::)(getpid|fsync|fdatasync|rename|unlink|open|close|read|write|pipe2?|poll|)"
    R"(waitpid|kill|isatty|sigaction|signal|raise|posix_spawn|fork|mkstemps?|mkostemps?)\s*\()");
const std::regex kInclude(R"(#\s*include\s*"([A-Za-z0-9_]+/[A-Za-z0-9_]+)\.h")");

std::vector<fs::path> Sources(const std::string& folder)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(SourcePath(folder))) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h"))
            files.push_back(entry.path());
    }
    return files;
}

// Every line of the folder's sources that matches, as "path:line: text".
std::vector<std::string> Lines(const std::string& folder, const std::regex& pattern)
{
    std::vector<std::string> found;
    for (const fs::path& file : Sources(folder)) {
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            if (std::regex_search(line, pattern))
                found.push_back(folder + "/" + file.filename().string() + ":" + std::to_string(number) + ": " + line);
    }
    return found;
}

// The components (FOLDER/KGL_Name, a .h/.cpp pair) each component includes.
std::map<std::string, std::set<std::string>> IncludeGraph()
{
    std::map<std::string, std::set<std::string>> graph;
    for (const char* folder : {"app", "authoring", "common", "engine", "export", "object3d", "particles", "pic2d",
                               "platform", "run", "scene3d", "studio"}) {
        for (const fs::path& file : Sources(folder)) {
            const std::string node = std::string(folder) + "/" + file.stem().string();
            graph[node];
            std::ifstream in(file);
            std::string line;
            std::smatch match;
            while (std::getline(in, line))
                if (std::regex_search(line, match, kInclude) && match[1] != node)
                    graph[node].insert(match[1]);
        }
    }
    return graph;
}

// The components reachable from `from` through includes.
std::set<std::string> Reachable(const std::map<std::string, std::set<std::string>>& graph, const std::string& from)
{
    std::set<std::string> seen;
    std::vector<std::string> todo = {from};
    while (!todo.empty()) {
        const std::string node = todo.back();
        todo.pop_back();
        const auto it = graph.find(node);
        if (it == graph.end())
            continue;
        for (const std::string& next : it->second)
            if (seen.insert(next).second)
                todo.push_back(next);
    }
    return seen;
}
} // namespace

TEST(ExportLayering, OnlyPlatformCallsTheOs)
{
    ASSERT_FALSE(Lines("platform", kOsUse).empty()) << "the pattern finds nothing even where the OS is called";
    for (const std::string& use : Lines("export", kOsUse))
        ADD_FAILURE() << use;
}

TEST(ExportLayering, NothingOfTheProgramOrTheStudioAndNoCircle)
{
    const std::map<std::string, std::set<std::string>> graph = IncludeGraph();
    ASSERT_TRUE(graph.count("export/KGL_ExportRun")) << "the export's sources are not where they are looked for";
    for (const auto& [node, includes] : graph) {
        if (node.rfind("export/", 0) != 0)
            continue;
        for (const std::string& include : includes)
            if (include.rfind("app/", 0) == 0 || include.rfind("studio/", 0) == 0)
                ADD_FAILURE() << node << " includes " << include;
        if (Reachable(graph, node).count(node))
            ADD_FAILURE() << node << " is in a circle of includes";
    }
}
