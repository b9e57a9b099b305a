/*
 * Reads JSON text into a tree of nodes by recursive descent and writes such a tree back as
 * indented text. One cursor moves forward through the text, and a successful step leaves it just
 * past what it took. The first failure records its reason and byte position, and false then
 * travels up through the callers to ParseJson. Numbers are held as text in both directions, so
 * reading and writing them again does not round them.
 */
#include "import/KGL_Json.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {
class Parser {
public:
    explicit Parser(const std::string& t) : text(t) {}

    // The document must be one value with nothing but white space after it; "1 2" reads the 1 and
    // then fails at the 2.
    bool Document(JsonNode& v)
    {
        if (!Value(v, 0))
            return false;
        Blank();
        return at == text.size() || Fail("text after the document");
    }
    std::string problem;

private:
    // Limits the recursion, so deeply nested input ends in an error instead of exhausting the
    // stack. The outermost value has depth 0, so depth 64 is still read and 65 is refused.
    static constexpr int kDeepest = 64;

    // Keeps only the first reason, so an outer step that fails because an inner one did cannot
    // replace the more exact message. It returns false so that callers can return its result
    // directly.
    bool Fail(const std::string& why)
    {
        if (problem.empty())
            problem = why + " at byte " + std::to_string(at);
        return false;
    }
    void Blank()
    {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
    }
    // Skips white space even when the character is not there, which is harmless because white
    // space between tokens has no meaning.
    bool Take(char c)
    {
        Blank();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    // Moves the cursor only on a full match, so Value can try one word after another from the same
    // place. A word running past the end of the text simply does not match.
    bool Word(const char* word)
    {
        size_t n = std::char_traits<char>::length(word);
        if (text.compare(at, n, word) != 0)
            return false;
        at += n;
        return true;
    }
    bool Value(JsonNode& v, int depth)
    {
        if (depth > kDeepest)
            return Fail("nesting too deep");
        Blank();
        if (at >= text.size())
            return Fail("the text ends where a value belongs");
        char c = text[at];
        if (c == '{')
            return ObjectValue(v, depth);
        if (c == '[')
            return ArrayValue(v, depth);
        if (c == '"') {
            v.kind = JsonNode::Kind::String;
            return StringText(v.text);
        }
        if (Word("true") || Word("false")) {
            v.kind = JsonNode::Kind::Bool;
            // The cursor is already past the word, so its last two letters tell which one it was:
            // "true" ends in "ue", "false" in "se".
            v.boolean = text[at - 1] == 'e' && text[at - 2] == 'u';
            return true;
        }
        if (Word("null")) {
            v.kind = JsonNode::Kind::Null;
            return true;
        }
        return NumberText(v);
    }
    // Collects every character a number could hold and lets strtod judge the run: for "1-2" it
    // stops at the '-', so the end check fails. Only the text is kept; the converted value is
    // discarded.
    bool NumberText(JsonNode& v)
    {
        size_t start = at;
        while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '-' ||
                                    text[at] == '+' || text[at] == '.' || text[at] == 'e' || text[at] == 'E'))
            ++at;
        // Anything that starts no other kind of value ends up here, so this also catches the ']'
        // in "[1,]".
        if (at == start)
            return Fail("an unexpected character");
        v.kind = JsonNode::Kind::Number;
        v.text = text.substr(start, at - start);
        char* end = nullptr;
        std::strtod(v.text.c_str(), &end);
        return *end == '\0' || Fail("a malformed number");
    }
    bool StringText(std::string& out)
    {
        ++at;  // the opening quote
        out.clear();
        while (at < text.size() && text[at] != '"') {
            char c = text[at++];
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop with the cursor at the end, where
            // it is reported as an unterminated string.
            if (at >= text.size())
                break;
            char e = text[at++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                if (at + 4 > text.size())
                    return Fail("a broken \\u escape");
                unsigned code = unsigned(std::strtoul(text.substr(at, 4).c_str(), nullptr, 16));
                at += 4;
                Utf8(code, out);
                break;
            }
            // Covers the quote, the backslash and the slash, which stand for themselves.
            default: out += e; break;
            }
        }
        if (at >= text.size())
            return Fail("a string that does not end");
        ++at;
        return true;
    }
    // Splits the code into groups of six bits behind a lead byte: 0xE9 becomes C3 A9. Four hex
    // digits reach 0xFFFF at most, so three bytes are enough.
    static void Utf8(unsigned code, std::string& out)
    {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    bool ArrayValue(JsonNode& v, int depth)
    {
        ++at;
        v.kind = JsonNode::Kind::Array;
        if (Take(']'))
            return true;
        // An item is required after each comma, so the empty array has to be taken before the
        // loop.
        do {
            JsonNode item;
            if (!Value(item, depth + 1))
                return false;
            v.items.push_back(std::move(item));
        } while (Take(','));
        return Take(']') || Fail("an array that does not end");
    }
    bool ObjectValue(JsonNode& v, int depth)
    {
        ++at;
        v.kind = JsonNode::Kind::Object;
        if (Take('}'))
            return true;
        do {
            Blank();
            std::string name;
            if (at >= text.size() || text[at] != '"' || !StringText(name))
                return Fail("a member without a quoted name");
            if (!Take(':'))
                return Fail("a member without ':'");
            JsonNode item;
            if (!Value(item, depth + 1))
                return false;
            // Both lists grow together, and only once the whole member has been read, so names[i]
            // always belongs to values[i].
            v.names.push_back(std::move(name));
            v.values.push_back(std::move(item));
        } while (Take(','));
        return Take('}') || Fail("an object that does not end");
    }

    // A reference, not a copy: the text must outlive the parser.
    const std::string& text;
    size_t at = 0;
};

std::string Quote(const std::string& s)
{
    std::string out = "\"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The indent is that of the line the value starts on; members go two spaces deeper and the closing
// bracket returns to it. Empty arrays and objects stay on one line as [] and {}.
void Write(const JsonNode& v, int indent, std::string& out)
{
    const std::string inner(size_t(indent + 2), ' ');
    switch (v.kind) {
    case JsonNode::Kind::Null: out += "null"; break;
    case JsonNode::Kind::Bool: out += v.boolean ? "true" : "false"; break;
    case JsonNode::Kind::Number: out += v.text; break;
    case JsonNode::Kind::String: out += Quote(v.text); break;
    case JsonNode::Kind::Array:
        out += "[";
        for (size_t i = 0; i < v.items.size(); ++i) {
            out += (i ? ",\n" : "\n") + inner;
            Write(v.items[i], indent + 2, out);
        }
        out += v.items.empty() ? "]" : "\n" + std::string(size_t(indent), ' ') + "]";
        break;
    case JsonNode::Kind::Object:
        out += "{";
        for (size_t i = 0; i < v.names.size(); ++i) {
            out += (i ? ",\n" : "\n") + inner + Quote(v.names[i]) + ": ";
            Write(v.values[i], indent + 2, out);
        }
        out += v.names.empty() ? "}" : "\n" + std::string(size_t(indent), ' ') + "}";
        break;
    }
}
} // namespace

JsonNode JsonNode::String(const std::string& s)
{
    JsonNode v;
    v.kind = Kind::String;
    v.text = s;
    return v;
}

JsonNode JsonNode::Number(double d)
{
    JsonNode v;
    v.kind = Kind::Number;
    char digits[32];
    // Seventeen significant digits are enough for a double to be read back as the same value.
    std::snprintf(digits, sizeof digits, "%.17g", d);
    v.text = digits;
    return v;
}

// Made straight from the integer, because a double would lose the last digits of values above
// 2^53.
JsonNode JsonNode::Integer(long long i)
{
    JsonNode v;
    v.kind = Kind::Number;
    v.text = std::to_string(i);
    return v;
}

JsonNode JsonNode::Object()
{
    JsonNode v;
    v.kind = Kind::Object;
    return v;
}

JsonNode JsonNode::Array()
{
    JsonNode v;
    v.kind = Kind::Array;
    return v;
}

const JsonNode* JsonNode::Find(const std::string& name) const
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return &values[i];
    return nullptr;
}

void JsonNode::Set(const std::string& name, JsonNode value)
{
    // Replacing in place keeps the member's position, so an update does not reorder the written
    // text.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) {
            values[i] = std::move(value);
            return;
        }
    names.push_back(name);
    values.push_back(std::move(value));
}

bool ParseJson(const std::string& text, JsonNode& value, std::string& problem)
{
    Parser parser(text);
    // Clears what the caller's node held before; after a failure it may hold the part read so far.
    value = {};
    if (parser.Document(value))
        return true;
    problem = parser.problem;
    return false;
}

std::string WriteJson(const JsonNode& value)
{
    std::string out;
    Write(value, 0, out);
    return out + "\n";
}
