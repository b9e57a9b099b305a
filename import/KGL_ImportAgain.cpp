/*
 * Turns a recorded import back into a call of the import function for its kind, with the recorded
 * source and options. Checking is left to that function.
 */
#include "import/KGL_ImportAgain.h"

#include <cstdlib>

namespace {
std::string Text(const JsonValue& options, const std::string& name)
{
    const JsonValue* value = options.Find(name);
    return value && value->kind == JsonValue::Kind::String ? value->text : std::string();
}

// The number is parsed from the JSON value's text; a missing option, or one of another kind, gives
// the fallback.
double Number(const JsonValue& options, const std::string& name, double otherwise)
{
    const JsonValue* value = options.Find(name);
    return value && value->kind == JsonValue::Kind::Number ? std::strtod(value->text.c_str(), nullptr) : otherwise;
}
} // namespace

bool ImportAgain(const std::string& production, const ImportEntry& entry, ImportReport& report, std::string& problem)
{
    if (entry.kind == "scene") {
        SceneSampling sampling;
        // The cast drops any fraction, so 29.97 becomes 29; ImportScene then checks the range.
        sampling.fps = static_cast<int>(Number(entry.options, "fps", sampling.fps));
        sampling.scale = Number(entry.options, "scale", sampling.scale);
        return ImportScene(production, entry.source, Text(entry.options, "slot"), sampling, report, problem);
    }
    if (entry.kind == "picture")
        return ImportPicture(production, entry.source, Text(entry.options, "picture"), report, problem);
    // The recorded picture names are not used: the folder is listed afresh, so pictures added or
    // removed since count.
    if (entry.kind == "sprites")
        return ImportSprites(production, entry.source, report, problem);
    problem = entry.target + ": the record names no import of kind \"" + entry.kind + "\"";
    return false;
}
