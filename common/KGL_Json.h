#pragma once
// The JSON kaplo's own files use (the import's record, the music's analysis): a value tree read
// from text and written back (objects keep their members' order; numbers keep the text they were
// read or made with).
#include <string>
#include <vector>

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;  // a number's digits or a string's characters
    std::vector<JsonValue> items;
    std::vector<std::string> names;  // an object's member names, beside their values
    std::vector<JsonValue> values;

    static JsonValue String(const std::string& s);
    static JsonValue Number(double v);
    static JsonValue Integer(long long v);
    static JsonValue Object();
    static JsonValue Array();

    // The member of that name; nullptr when there is none (or this is no object).
    const JsonValue* Find(const std::string& name) const;
    // A number's value; 0 for anything else.
    double NumberValue() const;
    // The member's number, or `fallback` when it is missing or no number.
    double Number(const std::string& name, double fallback) const;
    // Sets (or appends) the member of that name.
    void Set(const std::string& name, JsonValue value);
};

// Parses a whole document; false with the reason when it is not JSON.
bool ParseJson(const std::string& text, JsonValue& value, std::string& problem);
// The value as indented text, ending with a newline.
std::string WriteJson(const JsonValue& value);
// A number rounded to `decimals`, without trailing zeros ("-0" written as "0").
std::string JsonNumber(double value, int decimals);
