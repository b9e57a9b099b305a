#pragma once
// A small JSON reader and the number writer of the analysis file: objects, arrays, numbers,
// strings, true, false and null, nested at most 32 deep; anything else is refused.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    // The member `name` of an object, or nullptr.
    const JsonValue* Find(const std::string& name) const;
    // The member's number, or `fallback` when it is missing or no number.
    double Number(const std::string& name, double fallback) const;
};

// False (with where and why) when the text is no single JSON value.
bool ParseJson(std::string_view text, JsonValue& value, std::string& error);
// A number as the analysis file writes it: rounded to `decimals`, without trailing zeros.
std::string JsonNumber(double value, int decimals);
