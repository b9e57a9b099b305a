/*
 * A recursive-descent parse turns JSON text into a JsonValue tree, and a separate formatter prints
 * doubles as short decimals. ParseJson clears the result and runs one Parser over the text; Value
 * looks at the next byte and hands over to the reader for that kind, while Array and Object call
 * Value again for what they hold. These readers share one position, which only moves forward, and
 * one error message. A false return passes straight up, so after a failure the tree may be partly
 * filled.
 */
#include "analysis/KGL_Json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The outermost value has depth 0, so a value at depth 32 is still read and one at 33 is refused.
// This bounds the recursion, and with it the stack, whatever the text holds.
constexpr int kDeepest = 32;

class Parser {
public:
    explicit Parser(std::string_view source) : text(source) {}

    bool Document(JsonValue& value)
    {
        if (!Value(value, 0))
            return false;
        Blanks();
        return at == text.size() || Fail("text after the value");
    }
    std::string error;

private:
    bool Fail(const char* why)
    {
        // The innermost reader fails first and its message stays: when String refuses an escape in
        // a member's name, Object's own "a member without its name" is dropped.
        if (error.empty())
            error = "at byte " + std::to_string(at) + ": " + why;
        return false;
    }
    void Blanks()
    {
        // strchr also matches the terminator of its list, so without the second test a zero byte
        // would pass for a blank.
        while (at < text.size() && std::strchr(" \t\r\n", text[at]) && text[at] != '\0')
            ++at;
    }
    bool Literal(const char* word)
    {
        const size_t length = std::strlen(word);
        // substr stops at the text's end, so a cut-off "tru" compares unequal instead of being
        // read past.
        if (text.substr(at, length) != word)
            return Fail("unknown word");
        at += length;
        return true;
    }
    bool Value(JsonValue& value, int depth)
    {
        if (depth > kDeepest)
            return Fail("nested too deep");
        Blanks();
        if (at >= text.size())
            return Fail("the text ends before a value");
        const char c = text[at];
        if (c == '{')
            return Object(value, depth);
        if (c == '[')
            return Array(value, depth);
        if (c == '"') {
            value.kind = JsonValue::Kind::String;
            return String(value.text);
        }
        if (c == 't' || c == 'f') {
            value.kind = JsonValue::Kind::Boolean;
            value.boolean = c == 't';
            return Literal(c == 't' ? "true" : "false");
        }
        if (c == 'n')
            return Literal("null");
        return Number(value);
    }
    // Gathers the run of bytes a number may contain and lets strtod judge it. All of the run must
    // be used, so "1-2" is refused because strtod stops after the 1, and "1e999" because it
    // overflows to infinity. The copy is needed since strtod wants a terminated string, which a
    // string_view need not be.
    bool Number(JsonValue& value)
    {
        const size_t start = at;
        while (at < text.size() && std::strchr("+-0123456789.eE", text[at]) && text[at] != '\0')
            ++at;
        const std::string digits(text.substr(start, at - start));
        char* end = nullptr;
        value.number = std::strtod(digits.c_str(), &end);
        value.kind = JsonValue::Kind::Number;
        if (digits.empty() || end != digits.c_str() + digits.size() || !std::isfinite(value.number))
            return Fail("not a number");
        return true;
    }
    bool String(std::string& out)
    {
        ++at;  // the opening quote
        while (at < text.size() && text[at] != '"') {
            char c = text[at++];
            if (c == '\\') {
                if (at >= text.size())
                    break;
                const char escaped = text[at++];
                const char* from = "\"\\/bfnrt";
                const char* to = "\"\\/\b\f\n\r\t";
                const char* found = std::strchr(from, escaped);
                if (!found || escaped == '\0')
                    return Fail("an escape this reader does not take");
                c = to[found - from];
            }
            out.push_back(c);
        }
        if (at >= text.size())
            return Fail("a string without its closing quote");
        ++at;
        return true;
    }
    bool Array(JsonValue& value, int depth)
    {
        value.kind = JsonValue::Kind::Array;
        ++at;
        Blanks();
        if (at < text.size() && text[at] == ']') {
            ++at;
            return true;
        }
        for (;;) {
            // The item is filled in place; deeper levels grow their own lists, so the reference
            // holds. A comma must be followed by a value: in "[1,]" the ']' ends up in Number and
            // is refused.
            value.items.emplace_back();
            if (!Value(value.items.back(), depth + 1))
                return false;
            Blanks();
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == ']') {
                ++at;
                return true;
            }
            return Fail("an array without ',' or ']'");
        }
    }
    bool Object(JsonValue& value, int depth)
    {
        value.kind = JsonValue::Kind::Object;
        ++at;
        Blanks();
        if (at < text.size() && text[at] == '}') {
            ++at;
            return true;
        }
        for (;;) {
            Blanks();
            std::string name;
            if (at >= text.size() || text[at] != '"' || !String(name))
                return Fail("a member without its name");
            Blanks();
            if (at >= text.size() || text[at] != ':')
                return Fail("a member without ':'");
            ++at;
            if (!Value(value.members[name], depth + 1))
                return false;
            Blanks();
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == '}') {
                ++at;
                return true;
            }
            return Fail("an object without ',' or '}'");
        }
    }

    std::string_view text;
    size_t at = 0;
};

} // namespace

// Members exist only on objects, so for any other kind this gives nullptr. The pointer leads into
// the tree and lasts only as long as that member does.
const JsonValue* JsonValue::Find(const std::string& name) const
{
    const auto found = members.find(name);
    return found == members.end() ? nullptr : &found->second;
}

double JsonValue::Number(const std::string& name, double fallback) const
{
    const JsonValue* member = Find(name);
    return member && member->kind == Kind::Number ? member->number : fallback;
}

bool ParseJson(std::string_view text, JsonValue& value, std::string& error)
{
    Parser parser(text);
    value = JsonValue();
    if (parser.Document(value))
        return true;
    error = parser.error;
    return false;
}

std::string JsonNumber(double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    // Zeros are cut only behind a decimal point: 2.500 becomes 2.5 and 2.000 becomes 2, while 100
    // printed with no decimals keeps its zeros.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    // A small negative value can round to nothing: -0.0004 at three decimals prints as -0.000 and
    // is cut to -0.
    if (text == "-0")
        text = "0";
    return text;
}
