/*
 * Turns the import record's JSON text into entries and back, and stamps sources with a size and a
 * time. Nothing here opens or writes the record file: the caller hands in its text and gets new
 * text back. The stamp is taken before that text is built, so a source that cannot be stamped
 * leaves the output text untouched. The stored size and time are not part of an entry, so reading
 * the entries drops them.
 */
#include "import/KGL_ImportRecord.h"

#include "common/KGL_File.h"
#include "platform/KGL_FileStamp.h"

#include <algorithm>
#include <filesystem>

bool StampSource(const std::string& path, long long& size, long long& modified)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        size = modified = 0;
        // Only the folder's direct entries count; subfolders are skipped, not descended into.
        // Files of 100 and 50 bytes give size 150 and the later of their two times.
        for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
            FileStamp s = StampOf(entry.path().string());
            if (!s.present || !entry.is_regular_file())
                continue;
            size += (long long)s.size;
            modified = std::max(modified, (long long)s.modifiedNanoseconds);
        }
        return !error;
    }
    FileStamp s = StampOf(path);
    size = (long long)s.size;
    modified = (long long)s.modifiedNanoseconds;
    return s.present;
}

std::vector<ImportEntry> ImportEntries(const std::string& text)
{
    std::vector<ImportEntry> entries;
    JsonValue record;
    std::string ignored;
    if (!ParseJson(text, record, ignored))
        return entries;
    const JsonValue* imports = record.Find("imports");
    if (!imports || imports->kind != JsonValue::Kind::Array)
        return entries;
    for (const JsonValue& item : imports->items) {
        const JsonValue* target = item.Find("target");
        const JsonValue* kind = item.Find("kind");
        const JsonValue* source = item.Find("source");
        const JsonValue* options = item.Find("options");
        // An item lacking one of the three strings is skipped and the others are still returned;
        // absent options leave the entry's empty object.
        if (!target || !kind || !source || target->kind != JsonValue::Kind::String ||
            kind->kind != JsonValue::Kind::String || source->kind != JsonValue::Kind::String)
            continue;
        ImportEntry entry{target->text, kind->text, source->text};
        if (options && options->kind == JsonValue::Kind::Object)
            entry.options = *options;
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool RecordImport(const std::string& currentText, const ImportEntry& entry, std::string& text, std::string& problem)
{
    long long size = 0, modified = 0;
    if (!StampSource(entry.source, size, modified)) {
        problem = entry.source + " cannot be stamped";
        return false;
    }
    JsonValue record;
    std::string ignored;
    if (!ParseJson(currentText, record, ignored) || record.kind != JsonValue::Kind::Object)
        record = JsonValue::Object();
    const JsonValue* old = record.Find("imports");
    // A copy, edited apart from the record and set back at the end, so the record's other members
    // are kept.
    JsonValue imports = old && old->kind == JsonValue::Kind::Array ? *old : JsonValue::Array();
    // The old entry goes before the new one is appended, so a repeated import moves to the end
    // instead of appearing twice.
    std::erase_if(imports.items, [&](const JsonValue& v) {
        const JsonValue* target = v.Find("target");
        return target && target->text == entry.target;
    });
    JsonValue e = JsonValue::Object();
    e.Set("target", JsonValue::String(entry.target));
    e.Set("kind", JsonValue::String(entry.kind));
    e.Set("source", JsonValue::String(entry.source));
    e.Set("options", entry.options);
    e.Set("size", JsonValue::Integer(size));
    e.Set("modified_ns", JsonValue::Integer(modified));
    imports.items.push_back(std::move(e));
    record.Set("imports", std::move(imports));
    text = WriteJson(record);
    return true;
}
