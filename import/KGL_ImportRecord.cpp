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
    JsonNode record;
    std::string ignored;
    if (!ParseJson(text, record, ignored))
        return entries;
    const JsonNode* imports = record.Find("imports");
    if (!imports || imports->kind != JsonNode::Kind::Array)
        return entries;
    for (const JsonNode& item : imports->items) {
        const JsonNode* target = item.Find("target");
        const JsonNode* kind = item.Find("kind");
        const JsonNode* source = item.Find("source");
        const JsonNode* options = item.Find("options");
        if (!target || !kind || !source || target->kind != JsonNode::Kind::String ||
            kind->kind != JsonNode::Kind::String || source->kind != JsonNode::Kind::String)
            continue;
        ImportEntry entry{target->text, kind->text, source->text};
        if (options && options->kind == JsonNode::Kind::Object)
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
    JsonNode record;
    std::string ignored;
    if (!ParseJson(currentText, record, ignored) || record.kind != JsonNode::Kind::Object)
        record = JsonNode::Object();
    const JsonNode* old = record.Find("imports");
    JsonNode imports = old && old->kind == JsonNode::Kind::Array ? *old : JsonNode::Array();
    std::erase_if(imports.items, [&](const JsonNode& v) {
        const JsonNode* target = v.Find("target");
        return target && target->text == entry.target;
    });
    JsonNode e = JsonNode::Object();
    e.Set("target", JsonNode::String(entry.target));
    e.Set("kind", JsonNode::String(entry.kind));
    e.Set("source", JsonNode::String(entry.source));
    e.Set("options", entry.options);
    e.Set("size", JsonNode::Integer(size));
    e.Set("modified_ns", JsonNode::Integer(modified));
    imports.items.push_back(std::move(e));
    record.Set("imports", std::move(imports));
    text = WriteJson(record);
    return true;
}
