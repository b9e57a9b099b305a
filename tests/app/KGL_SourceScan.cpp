/*
 * Reads the .h and .cpp files of given folders and keeps each one's lines twice: as written, and
 * with comments and quoted literals blanked, so a search for code is not misled by words in text.
 * ReadSources gathers the files and CodeLines does the blanking in one walk, asking QuotedEnd and
 * RawEnd where a literal stops. Blanking writes spaces and leaves line breaks, so a line and
 * column mean the same place in both lists.
 */
#include "tests/app/KGL_SourceScan.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A final line break adds no empty line: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool IsIdentifierChar(char c)
{
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Blanks text[from, to) except its line breaks.
void Blank(std::string& text, size_t from, size_t to)
{
    for (size_t i = from; i < to && i < text.size(); ++i)
        if (text[i] != '\n')
            text[i] = ' ';
}

// The end of the quoted literal opening at text[open] (one past its closing quote).
size_t QuotedEnd(const std::string& text, size_t open)
{
    const char quote = text[open];
    size_t i = open + 1;
    // A backslash skips the character after it, so \" does not close the literal. Stopping at a
    // line break keeps a stray quote from swallowing the lines below.
    while (i < text.size() && text[i] != quote && text[i] != '\n')
        i += text[i] == '\\' ? 2 : 1;
    // A backslash as the last character leaves i past the end, hence the cap.
    return std::min(i + 1, text.size());
}

// The end of the raw string literal whose R" is at text[r] (one past its closing quote).
size_t RawEnd(const std::string& text, size_t r)
{
    const size_t open = text.find('(', r + 2);
    if (open == std::string::npos)
        return text.size();
    // The delimiter is part of the close: for R"xy(a)xy" it is )xy" and a bare )" inside does not
    // end the literal.
    const std::string close = ")" + text.substr(r + 2, open - r - 2) + "\"";
    const size_t end = text.find(close, open);
    return end == std::string::npos ? text.size() : end + close.size();
}

} // namespace

const std::vector<std::string>& ProductFolders()
{
    static const std::vector<std::string> folders = {"analysis", "app",      "authoring", "common", "engine",    "export",
                                                     "import",   "object3d",  "particles", "pic2d", "platform",
                                                     "run",      "scene3d",   "studio"};
    return folders;
}

std::vector<std::string> CodeLines(const std::string& source)
{
    std::string text = source;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const char before = i > 0 ? text[i - 1] : '\0';
        size_t end = i;
        if (c == '/' && next == '/')
            end = std::min(text.find('\n', i), text.size());
        else if (c == '/' && next == '*')
            end = std::min(text.find("*/", i + 2) + 2, text.size());
        else if (c == 'R' && next == '"' && !IsIdentifierChar(before))
            end = RawEnd(text, i);
        else if (c == '"')
            end = QuotedEnd(text, i);
        else if (c == '\'' && !IsIdentifierChar(before))  // 1'000 is a digit separator
            end = QuotedEnd(text, i);
        // Jumping past the whole stretch keeps a // inside a string, or a quote inside a comment,
        // from opening anything itself.
        if (end > i) {
            Blank(text, i, end);
            i = end;
        } else {
            ++i;
        }
    }
    return SplitLines(text);
}

std::vector<SourceFile> ReadSources(const fs::path& root, const std::vector<std::string>& folders)
{
    std::vector<SourceFile> files;
    for (const std::string& folder : folders) {
        // Looks only at the folder's direct entries, not its subfolders, and throws if the folder
        // cannot be opened.
        for (const fs::directory_entry& entry : fs::directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            files.push_back({folder + "/" + entry.path().filename().string(), SplitLines(text.str()),
                             CodeLines(text.str())});
        }
    }
    // Directory order is unspecified, so sorting by path makes the result the same on each run.
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}
