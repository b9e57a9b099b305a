/*
 * Keeps a song's analysis as a JSON file whose name carries the size and CRC-32 of the music.
 * AnalyzeSong reads the whole song, takes both from its bytes and tries the cache file first; when
 * that fails it decodes and analyses the song and writes the file. AnalysisToJson and
 * AnalysisFromJson must change together, since the reader finds its values by the keys the writer
 * puts out.
 */
#include "analysis/KGL_AnalysisCache.h"

#include "common/KGL_Crc32.h"
#include "common/KGL_File.h"
#include "common/KGL_Json.h"
#include "platform/KGL_AtomicFile.h"

#include <array>
#include <filesystem>
#include <cstdio>

namespace {

// Compared whole on reading: after a change of this text, files written before it are turned down
// and AnalyzeSong computes them anew.
constexpr const char* kFormat = "kaplo-analysis 1";

// Adds the brackets and commas; write must append its element to the same out, which the callers'
// lambdas capture by reference.
template <typename T, typename Write>
void List(std::string& out, const std::vector<T>& values, Write write)
{
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        write(values[i]);
    }
    out += ']';
}

// Appends to out and may leave the numbers before a bad item there when it returns false, so
// callers drop the list on failure.
bool NumberList(const JsonValue* list, std::vector<double>& out)
{
    if (!list || list->kind != JsonValue::Kind::Array)
        return false;
    for (const JsonValue& item : list->items) {
        if (item.kind != JsonValue::Kind::Number)
            return false;
        out.push_back(item.NumberValue());
    }
    return true;
}

bool LevelList(const JsonValue* list, std::vector<float>& out)
{
    std::vector<double> values;
    if (!NumberList(list, values))
        return false;
    for (const double v : values)
        out.push_back(static_cast<float>(v));
    return true;
}

} // namespace

std::string AnalysisCachePath(const std::string& songPath, uint64_t size, uint32_t crc)
{
    // The folder keeps its slash, so "escena/a.mp3" gives "escena/.analysis-..."; a bare file name
    // gives a path relative to the working directory.
    const size_t slash = songPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : songPath.substr(0, slash + 1);
    return folder + ".analysis-" + std::to_string(size) + "-" + Crc32Text(crc) + ".json";
}

std::string AnalysisCachePathIn(const std::string& folder, uint64_t size, uint32_t crc)
{
    // The added slash makes AnalysisCachePath take all of folder as the directory part, with an
    // empty song name after it.
    return AnalysisCachePath(folder + "/", size, crc);
}

std::string AnalysisToJson(const MusicAnalysis& analysis, uint64_t size, uint32_t crc)
{
    const BeatGrid& grid = analysis.grid;
    std::string out = "{\"format\":\"" + std::string(kFormat) + "\",\n";
    out += "\"music\":{\"size\":" + std::to_string(size) + ",\"crc32\":\"" + Crc32Text(crc) + "\",\"rate\":" +
           std::to_string(analysis.rate) + ",\"channels\":" + std::to_string(analysis.channels) +
           ",\"duration\":" + JsonNumber(analysis.durationSeconds, 4) + "},\n";
    // AnalysisFromJson passes over the byte positions written here and in the tempo map, since
    // Position can work them out again from the times.
    out += "\"tempo\":" + JsonNumber(grid.beatsPerMinute, 2) + ",\"meter\":" + std::to_string(grid.meter) +
           ",\"downbeat\":" + JsonNumber(grid.downbeatSeconds, 4) +
           ",\"downbeat_position\":" + std::to_string(analysis.Position(grid.downbeatSeconds)) +
           ",\"confidence\":" + JsonNumber(grid.confidence, 3) + ",\n";
    out += "\"tempo_map\":";
    List(out, grid.changes, [&](const TempoChange& change) {
        out += "{\"bar\":" + std::to_string(change.bar) + ",\"beat\":" + std::to_string(change.beat) +
               ",\"tempo\":" + JsonNumber(change.beatsPerMinute, 2) + ",\"time\":" + JsonNumber(change.seconds, 4) +
               ",\"position\":" + std::to_string(analysis.Position(change.seconds)) + "}";
    });
    out += ",\n\"beats\":";
    List(out, grid.beats, [&](double beat) { out += JsonNumber(beat, 4); });
    out += ",\n\"onsets\":";
    List(out, analysis.onsets, [&](const Onset& onset) {
        // Three bare numbers without keys: the reader relies on this order and on there being
        // exactly three.
        out += "[" + JsonNumber(onset.seconds, 4) + "," + JsonNumber(onset.strength, 4) + "," +
               JsonNumber(onset.low, 4) + "]";
    });
    const BandEnvelope& envelope = analysis.envelope;
    out += ",\n\"envelope\":{\"step\":" + JsonNumber(envelope.stepSeconds, 4);
    const std::pair<const char*, const std::vector<float>*> bands[] = {
        {"low", &envelope.low}, {"mid", &envelope.mid}, {"high", &envelope.high}};
    for (const auto& [name, levels] : bands) {
        out += ",\n\"" + std::string(name) + "\":";
        List(out, *levels, [&](float level) { out += JsonNumber(level, 4); });
    }
    // The first brace closes the envelope, the second the whole object.
    out += "}}\n";
    return out;
}

// Fills a local analysis and moves it out at the very end, so the caller's one is untouched on
// every failure.
bool AnalysisFromJson(const std::string& text, uint64_t size, uint32_t crc, MusicAnalysis& analysis,
                      std::string& error)
{
    JsonValue root;
    if (!ParseJson(text, root, error))
        return false;
    const JsonValue* format = root.Find("format");
    const JsonValue* music = root.Find("music");
    if (!format || format->text != kFormat || !music) {
        error = "not an analysis file of this version";
        return false;
    }
    const JsonValue* crcText = music->Find("crc32");
    // A missing size reads as -1, which no unsigned size equals, so it counts as a mismatch. As
    // doubles, sizes compare exactly up to 2^53 bytes.
    if (music->Number("size", -1.0) != double(size) || !crcText || crcText->text != Crc32Text(crc)) {
        error = "the analysis of another music file";
        return false;
    }
    MusicAnalysis read;
    read.rate = static_cast<int>(music->Number("rate", 0.0));
    read.channels = static_cast<int>(music->Number("channels", 0.0));
    read.durationSeconds = music->Number("duration", 0.0);
    BeatGrid& grid = read.grid;
    grid.beatsPerMinute = root.Number("tempo", 0.0);
    // A missing meter is taken as 4, while a missing rate or channel count becomes 0 and fails the
    // test of whole below.
    grid.meter = static_cast<int>(root.Number("meter", 4.0));
    grid.downbeatSeconds = root.Number("downbeat", 0.0);
    grid.confidence = root.Number("confidence", 0.0);
    const JsonValue* map = root.Find("tempo_map");
    const JsonValue* onsets = root.Find("onsets");
    const JsonValue* envelope = root.Find("envelope");
    // This test also fills grid.beats through NumberList. The null checks stand before each use of
    // a pointer, and the loops below test whole before they touch map or onsets.
    bool whole = map && map->kind == JsonValue::Kind::Array && onsets && onsets->kind == JsonValue::Kind::Array &&
                 envelope && NumberList(root.Find("beats"), grid.beats) && read.rate > 0 && read.channels > 0 &&
                 grid.meter > 0;
    for (size_t i = 0; whole && i < map->items.size(); ++i) {
        const JsonValue& entry = map->items[i];
        grid.changes.push_back({static_cast<int>(entry.Number("bar", 0.0)), static_cast<int>(entry.Number("beat", 0.0)),
                                entry.Number("tempo", 0.0), entry.Number("time", 0.0)});
    }
    for (size_t i = 0; whole && i < onsets->items.size(); ++i) {
        std::vector<double> fields;
        // The first malformed onset clears whole, which ends the loop and rejects the file.
        whole = NumberList(&onsets->items[i], fields) && fields.size() == 3;
        if (whole)
            read.onsets.push_back({fields[0], fields[1], fields[2]});
    }
    if (whole) {
        read.envelope.stepSeconds = envelope->Number("step", 0.0);
        whole = LevelList(envelope->Find("low"), read.envelope.low) &&
                LevelList(envelope->Find("mid"), read.envelope.mid) &&
                LevelList(envelope->Find("high"), read.envelope.high);
    }
    if (!whole) {
        error = "an analysis file with a part missing";
        return false;
    }
    analysis = std::move(read);
    return true;
}

bool AnalyzeSong(const std::string& songPath, SongAnalysis& result, std::string& error, const std::string& cacheFolder)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(songPath.c_str(), bytes)) {
        error = "cannot read " + songPath;
        return false;
    }
    // Size and CRC are taken here because bytes is moved into the decoder further down.
    const uint64_t size = bytes.size();
    const uint32_t crc = Crc32Of(bytes);
    // Clears what an earlier song left in result, so that fromCache and warning start unset.
    result = SongAnalysis();
    result.cachePath =
        cacheFolder.empty() ? AnalysisCachePath(songPath, size, crc) : AnalysisCachePathIn(cacheFolder, size, crc);
    result.size = size;
    result.crc = crc;
    std::vector<uint8_t> cached;
    std::string cacheError;
    // A missing, damaged or mismatched cache file is no error: cacheError is dropped, and the song
    // is analysed and the file written again.
    if (ReadWholeFile(result.cachePath.c_str(), cached) &&
        AnalysisFromJson(std::string(cached.begin(), cached.end()), size, crc, result.analysis, cacheError)) {
        result.fromCache = true;
        return true;
    }
    std::string decodeError;
    if (!AnalyzeMp3(std::move(bytes), result.analysis, decodeError)) {
        error = songPath + ": " + decodeError;
        return false;
    }
    const std::string json = AnalysisToJson(result.analysis, size, crc);
    // What is given back is what the cache will give back next time, to the same decimals.
    AnalysisFromJson(json, size, crc, result.analysis, cacheError);
    std::string writeError;
    std::error_code made;
    // The error_code form reports failure without throwing; without the folder the write below
    // fails, and its reason ends up in the warning.
    if (!cacheFolder.empty())
        std::filesystem::create_directories(cacheFolder, made);
    // A failed write still returns true, as the analysis is complete without its file; the next
    // call then has to compute it again.
    if (!WriteFileAtomically(result.cachePath,
                             std::span(reinterpret_cast<const uint8_t*>(json.data()), json.size()), writeError))
        result.warning = writeError;
    return true;
}
