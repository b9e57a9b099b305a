#pragma once
// The little JSON the import's record needs: a value tree read from text and written back
// (objects keep their members' order; numbers keep the text they were read or made with).
#include <string>
#include <vector>

struct JsonNode {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;  // a number's digits or a string's characters
    std::vector<JsonNode> items;
    std::vector<std::string> names;  // an object's member names, beside their values
    std::vector<JsonNode> values;

    static JsonNode String(const std::string& s);
    static JsonNode Number(double v);
    static JsonNode Integer(long long v);
    static JsonNode Object();
    static JsonNode Array();

    // The member of that name; nullptr when there is none (or this is no object).
    const JsonNode* Find(const std::string& name) const;
    // Sets (or appends) the member of that name.
    void Set(const std::string& name, JsonNode value);
};

// Parses a whole document; false with the reason when it is not JSON.
bool ParseJson(const std::string& text, JsonNode& value, std::string& problem);
// The value as indented text, ending with a newline.
std::string WriteJson(const JsonNode& value);
