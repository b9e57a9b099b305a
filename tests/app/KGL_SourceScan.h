#pragma once
// The product's sources as the layering checks read them: every .h and .cpp directly inside
// the named folders of a source root, each line as written and as code (comments, string
// and character literals blanked to spaces, so a name inside them is never taken for a use).
#include <filesystem>
#include <string>
#include <vector>

struct SourceFile {
    std::string path;                // relative to the root, "engine/KGL_Timeline.cpp"
    std::vector<std::string> lines;  // as written
    std::vector<std::string> code;   // the same lines, comments and literals blanked
};

// The folders every product check reads (tools/, tests/, bench/ and fuzz/ are not product).
const std::vector<std::string>& ProductFolders();

// The .h and .cpp files directly inside each folder of root, ordered by path.
std::vector<SourceFile> ReadSources(const std::filesystem::path& root, const std::vector<std::string>& folders);

// text cut into lines with comments, string literals (raw ones too) and character literals
// replaced by spaces; line breaks are kept, so line k of the result is line k of text.
std::vector<std::string> CodeLines(const std::string& text);
