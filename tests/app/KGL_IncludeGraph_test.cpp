// The include graph of the product's components, and which folder may include which.
// A component is a header with the .cpp of the same name; a .cpp without a header of its own
// (object3d/KGL_Object3D_Draw.cpp) belongs to the header of its folder whose name is the
// longest prefix of its own that ends before an underscore or a capital letter
// (KGL_Object3D_Draw -> KGL_Object3D, KGL_StudioAuthoring -> KGL_Studio). Only quoted,
// folder-qualified includes of the checked folders count; <...> includes are libraries.
#include "tests/app/KGL_SourceScan.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Which folder may include which; a folder always includes itself. An entry may name one
// component instead of a whole folder ("platform/KGL_AtomicFile"). The folders above the
// engine reach object3d/, particles/, pic2d/ and scene3d/ only through it; app/ may include
// everything. The folder table of docs/ARCHITECTURE.md says the same in words.
const std::map<std::string, std::vector<std::string>>& FolderLayers()
{
    static const std::map<std::string, std::vector<std::string>> layers = {
        {"common", {}},
        {"pic2d", {"common"}},
        {"object3d", {"common", "pic2d"}},
        {"particles", {"common", "pic2d"}},
        {"scene3d", {"common", "object3d", "particles", "pic2d"}},
        {"engine", {"common", "object3d", "particles", "pic2d", "scene3d"}},
        {"platform", {"common"}},
        {"authoring", {"common", "engine", "platform/KGL_AtomicFile", "platform/KGL_DerivedPlace"}},
        {"run", {"common", "engine", "platform"}},
        {"analysis", {"common", "engine", "platform"}},
        {"import", {"common", "engine", "object3d", "particles", "pic2d", "scene3d", "platform"}},
        {"export", {"common", "engine", "platform", "run"}},
        {"studio", {"common", "engine", "platform", "run", "authoring", "export", "analysis"}},
        {"app",
         {"common", "engine", "object3d", "particles", "pic2d", "scene3d", "platform", "run", "authoring", "export",
          "analysis", "studio", "import"}},
    };
    return layers;
}

struct Include {
    std::string file;  // the including file, "engine/KGL_EventTable.cpp"
    int line = 0;
    std::string header;  // as written, "engine/KGL_DemoEngine.h"
};

// component -> the components it includes, each with the first include that does it.
using IncludeGraph = std::map<std::string, std::map<std::string, Include>>;

std::string Stem(const std::string& path)
{
    return path.substr(0, path.rfind('.'));
}

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.find('/'));
}

// Whether name continues past its first `length` characters with a new word: an underscore
// or a capital letter.
bool WordEndsAt(const std::string& name, size_t length)
{
    return name.size() > length &&
           (name[length] == '_' || std::isupper(static_cast<unsigned char>(name[length])) != 0);
}

// The component a file belongs to (see the top of this file); headerStems are "folder/KGL_Name".
std::string ComponentOf(const std::string& path, const std::set<std::string>& headerStems)
{
    const std::string stem = Stem(path);
    if (headerStems.count(stem))
        return stem;
    std::string best = stem;
    size_t bestLength = 0;
    for (const std::string& header : headerStems)
        if (header.size() > bestLength && stem.compare(0, header.size(), header) == 0 &&
            FolderOf(header) == FolderOf(stem) && WordEndsAt(stem, header.size())) {
            best = header;
            bestLength = header.size();
        }
    return best;
}

std::set<std::string> HeaderStems(const std::vector<SourceFile>& files)
{
    std::set<std::string> stems;
    for (const SourceFile& f : files)
        if (f.path.ends_with(".h"))
            stems.insert(Stem(f.path));
    return stems;
}

IncludeGraph BuildIncludeGraph(const std::vector<SourceFile>& files)
{
    static const std::regex kQuotedInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
    const std::set<std::string> stems = HeaderStems(files);
    std::set<std::string> paths;
    for (const SourceFile& f : files)
        paths.insert(f.path);
    IncludeGraph graph;
    for (const SourceFile& f : files) {
        const std::string from = ComponentOf(f.path, stems);
        graph[from];
        for (size_t i = 0; i < f.lines.size(); ++i) {
            std::smatch m;
            if (!std::regex_search(f.lines[i], m, kQuotedInclude) || !paths.count(m[1].str()))
                continue;
            const std::string to = ComponentOf(m[1].str(), stems);
            if (to != from)
                graph[from].emplace(to, Include{f.path, static_cast<int>(i + 1), m[1].str()});
        }
    }
    return graph;
}

// Every elementary circle of the graph, each as "a -> b -> c -> a" starting at its smallest
// component, in order. Each is found once: from its smallest component, through larger ones.
class CircleFinder {
public:
    explicit CircleFinder(const IncludeGraph& g) : graph(g) {}

    std::vector<std::string> All()
    {
        for (const auto& [start, edges] : graph) {
            path = {start};
            Walk(start, start);
        }
        return circles;
    }

private:
    void Walk(const std::string& start, const std::string& at)
    {
        for (const auto& [next, include] : graph.at(at)) {
            if (next == start) {
                std::string text;
                for (const std::string& c : path)
                    text += c + " -> ";
                circles.push_back(text + start);
            } else if (next > start && graph.count(next) &&
                       std::find(path.begin(), path.end(), next) == path.end()) {
                path.push_back(next);
                Walk(start, next);
                path.pop_back();
            }
        }
    }

    const IncludeGraph& graph;
    std::vector<std::string> path;
    std::vector<std::string> circles;
};

std::vector<std::string> Circles(const IncludeGraph& graph)
{
    return CircleFinder(graph).All();
}

// The include that makes each step of a circle "a -> b -> a", one "file:line: includes header" a step.
std::string StepsOf(const IncludeGraph& graph, const std::string& circle)
{
    std::vector<std::string> names;
    for (size_t at = 0, arrow; (arrow = circle.find(" -> ", at)) != std::string::npos; at = arrow + 4)
        names.push_back(circle.substr(at, arrow - at));
    names.push_back(names.front());
    std::string steps;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        const Include& inc = graph.at(names[i]).at(names[i + 1]);
        steps += "\n    " + inc.file + ":" + std::to_string(inc.line) + ": includes " + inc.header;
    }
    return steps;
}

bool MayInclude(const std::map<std::string, std::vector<std::string>>& layers, const std::string& from,
                const std::string& to)
{
    const std::string fromFolder = FolderOf(from), toFolder = FolderOf(to);
    if (fromFolder == toFolder)
        return true;
    const auto row = layers.find(fromFolder);
    if (row == layers.end())
        return false;
    return std::any_of(row->second.begin(), row->second.end(),
                       [&](const std::string& allowed) { return allowed == toFolder || allowed == to; });
}

// Every include of a component its folder may not include, as "file:line: includes header (a -> b)".
std::vector<std::string> LayerBreaks(const IncludeGraph& graph,
                                     const std::map<std::string, std::vector<std::string>>& layers)
{
    std::vector<std::string> breaks;
    for (const auto& [from, edges] : graph)
        for (const auto& [to, inc] : edges)
            if (!MayInclude(layers, from, to))
                breaks.push_back(inc.file + ":" + std::to_string(inc.line) + ": includes " + inc.header + " (" +
                                 FolderOf(from) + " may not include " + FolderOf(to) + ")");
    return breaks;
}

std::vector<SourceFile> Fixture()
{
    return ReadSources(SourcePath("tests/app/fixtures/include_graph"), {"high", "low"});
}

} // namespace

TEST(IncludeGraph, ComponentIsTheHeaderOrTheLongestPrefixEndingAWord)
{
    const std::set<std::string> stems = {"a/KGL_Studio", "a/KGL_StudioMusic", "a/KGL_Object3D", "a/KGL_Obj",
                                         "b/KGL_Wave"};
    const struct {
        const char* path;
        const char* component;
    } cases[] = {
        {"a/KGL_Studio.cpp", "a/KGL_Studio"},
        {"a/KGL_Studio.h", "a/KGL_Studio"},
        {"a/KGL_StudioAuthoring.cpp", "a/KGL_Studio"},      // a capital letter starts a word
        {"a/KGL_StudioMusic_Load.cpp", "a/KGL_StudioMusic"}, // the longest prefix
        {"a/KGL_Object3D_Draw.cpp", "a/KGL_Object3D"},       // an underscore starts a word
        {"a/KGL_Objects.cpp", "a/KGL_Objects"},              // "s" goes on with the word: its own
        {"a/KGL_Wave_Draw.cpp", "a/KGL_Wave_Draw"},          // a header of another folder is no prefix
        {"a/KGL_LensFlare.cpp", "a/KGL_LensFlare"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComponentOf(c.path, stems), c.component) << c.path;
}

TEST(IncludeGraph, FindsTheFixturesCircleThroughAPrefixedFileAndNamesItsIncludes)
{
    const IncludeGraph graph = BuildIncludeGraph(Fixture());
    const std::vector<std::string> expected = {"low/KGL_Alpha -> low/KGL_Beta -> low/KGL_Gamma -> low/KGL_Alpha"};
    ASSERT_EQ(Circles(graph), expected);
    EXPECT_EQ(StepsOf(graph, expected[0]),
              "\n    low/KGL_Alpha.cpp:3: includes low/KGL_Beta.h"
              "\n    low/KGL_Beta.cpp:3: includes low/KGL_Gamma.h"
              "\n    low/KGL_Gamma_Draw.cpp:3: includes low/KGL_Alpha.h");
}

TEST(IncludeGraph, FindsTheFixturesFolderThatIncludesAboveItself)
{
    const std::map<std::string, std::vector<std::string>> layers = {{"low", {}}, {"high", {"low"}}};
    const std::vector<std::string> expected = {
        "low/KGL_Alpha.h:4: includes high/KGL_Top.h (low may not include high)"};
    EXPECT_EQ(LayerBreaks(BuildIncludeGraph(Fixture()), layers), expected);
}

TEST(IncludeGraph, NoCircleBetweenTheProductsComponents)
{
    const IncludeGraph graph = BuildIncludeGraph(ReadSources(SourcePath(""), ProductFolders()));
    ASSERT_GT(graph.size(), 100u) << "the product's sources were not found";
    for (const std::string& circle : Circles(graph))
        ADD_FAILURE() << circle << StepsOf(graph, circle);
}

TEST(IncludeGraph, EveryFolderIncludesOnlyTheFoldersBelowIt)
{
    for (const std::string& folder : ProductFolders())
        EXPECT_TRUE(FolderLayers().count(folder)) << folder << " has no row in the layering table";
    const IncludeGraph graph = BuildIncludeGraph(ReadSources(SourcePath(""), ProductFolders()));
    for (const std::string& include : LayerBreaks(graph, FolderLayers()))
        ADD_FAILURE() << include;
}

namespace {
// The rows of the folder table in docs/ARCHITECTURE.md: "| `engine/` | `KGL_DemoEngine.h` | ..." as
// folder -> main header.
std::map<std::string, std::string> ArchitectureRows(const std::string& text)
{
    std::map<std::string, std::string> rows;
    const std::regex row(R"(^\| `([a-z0-9]+)/` \| `(KGL_\w+\.h)` \|)", std::regex::multiline);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it)
        rows[(*it)[1]] = (*it)[2];
    return rows;
}

std::string SecondLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    return line;
}
} // namespace

TEST(IncludeGraph, EveryFolderHasItsRowInTheArchitecture)
{
    std::ifstream in(SourcePath("docs/ARCHITECTURE.md"));
    ASSERT_TRUE(in) << "docs/ARCHITECTURE.md was not found";
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::map<std::string, std::string> rows = ArchitectureRows(text);
    for (const std::string& folder : ProductFolders()) {
        const auto row = rows.find(folder);
        if (row == rows.end()) {
            ADD_FAILURE() << folder << "/ has no row naming its main header in docs/ARCHITECTURE.md";
            continue;
        }
        const std::string header = folder + "/" + row->second;
        EXPECT_EQ(SecondLine(SourcePath(header)).rfind("// " + folder + "/: ", 0), 0u)
            << header << " does not open with the folder's purpose (\"// " << folder << "/: ...\")";
    }
    for (const auto& [folder, header] : rows)
        EXPECT_TRUE(FolderLayers().count(folder)) << folder << "/ is in docs/ARCHITECTURE.md but not in the layering table";
}
