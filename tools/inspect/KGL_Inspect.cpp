/*
 * Picks a printer for one file and passes it the path, and supplies the helpers the printers share
 * for reading the file and forming JSON values. main goes through the arguments before anything is
 * opened, so a usage error leaves the file unread. An explicit --type wins over the extension, and
 * the printer's return value becomes the exit status. Status 2 is kept for usage errors, apart
 * from the printers' 0 and 1.
 */
#include "tools/inspect/KGL_Inspect.h"

#include "common/KGL_File.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
constexpr const char* kUsage =
    "usage: kaplo-inspect FILE [--json] [--type k3d|k2d|marks]\n"
    "Loads one data file with the player's own loaders and prints what they read.\n"
    "  --json                 the same as one JSON document\n"
    "  --type k3d|k2d|marks   the file's kind (default: from its extension; marks otherwise)\n"
    "  --help                 this text\n";

void Usage(FILE* to = stderr)
{
    std::fputs(kUsage, to);
}

std::string TypeFromExtension(const std::string& path)
{
    // Show.K3D gives "k3d", while a path without a dot has an empty extension and so counts as
    // "marks".
    auto dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "k3d" || ext == "k2d")
        return ext;
    return "marks";
}
} // namespace

bool ReadInspectedFile(const char* path, std::vector<uint8_t>& bytes)
{
    if (ReadWholeFile(path, bytes))
        return true;
    std::fprintf(stderr, "%s: cannot be opened\n", path);
    return false;
}

std::string JsonFloat(float v)
{
    char text[64];
    // Nine significant digits are enough to tell any two 32-bit floats apart, so 0.1f prints as
    // 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    if (std::strchr(text, 'n') || std::strchr(text, 'i'))  // nan and inf have no JSON form
        return "null";
    return text;
}

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    // Bytes are taken as unsigned because 0xE9 in a signed char is -23, which would pass the test
    // for control characters below 0x20.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

int main(int argc, char** argv)
{
    const char* path = nullptr;
    bool json = false;
    std::string type;
    // A final --type with no value, a second path or an unknown option starting with -- falls
    // through to the last branch and exits with 2.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--type" && i + 1 < argc) {
            type = argv[++i];
            if (type != "k3d" && type != "k2d" && type != "marks") {
                Usage();
                return 2;
            }
        } else if (arg == "--help") {
            Usage(stdout);
            return 0;
        } else if (!path && arg.rfind("--", 0) != 0) {
            path = argv[i];
        } else {
            Usage();
            return 2;
        }
    }
    if (!path) {
        Usage();
        return 2;
    }
    if (type.empty())
        type = TypeFromExtension(path);
    if (type == "k3d")
        return InspectK3D(path, json);
    if (type == "k2d")
        return InspectK2D(path, json);
    return InspectMarks(path, json);
}
