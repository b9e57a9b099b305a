#include "authoring/KGL_ManText.h"

namespace {
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

std::string BlockStart(const std::string& table)
{
    return ".\\\" made from the " + table + "; do not edit: kaplo-manpages writes it\n";
}

std::string BlockEnd(const std::string& table)
{
    return ".\\\" end of what is made from the " + table + "\n";
}
} // namespace

std::string RoffLine(const std::string& text)
{
    const std::string line = Escaped(text);
    return !line.empty() && (line[0] == '.' || line[0] == '\'') ? "\\&" + line : line;
}

std::string RoffQuoted(const std::string& text)
{
    std::string quoted;
    for (char c : Escaped(text))
        quoted += c == '"' ? std::string("\\(dq") : std::string(1, c);
    return "\"" + quoted + "\"";
}

bool ReplaceMadeBlock(std::string& page, const std::string& table, const std::string& body)
{
    const std::string start = BlockStart(table), end = BlockEnd(table);
    const size_t from = page.find(start);
    const size_t to = from == std::string::npos ? std::string::npos : page.find(end, from + start.size());
    if (to == std::string::npos)
        return false;
    page.replace(from + start.size(), to - from - start.size(), body);
    return true;
}
