// kaplo-bench's main: every benchmark as Google Benchmark runs it (three repetitions unless
// asked otherwise; the medians are kept), then a whole headless run of the production (with the
// same program over an empty production beside it, for the memory the production adds) and a
// 30 s interactive run in a window under Xvfb (and the studio's: with a control channel, with
// the overlay and the marks panel over a full timeline), then one table: each figure, its limit and
// their ratio (below 1: within the limit, for costs; the memory and start-up rows compare
// against a floor, so they sit above 1; the interactive row counts the steps kept, 1 is
// every step). The same rows go to build/bench.json (or the path in KAPLO_BENCH_JSON), with
// the per-pass table: what each pass of a frame costs, per scene. --benchmark_filter=REGEX
// runs only the matching benchmarks; the whole run then comes only when REGEX matches "WholeRun".
#include "bench/KGL_BenchData.h"
#include "bench/KGL_BenchRun.h"
#include "bench/KGL_DenseTimeline.h"
#include "bench/KGL_InteractiveSteps.h"
#include "engine/KGL_Events.h"
#include "engine/KGL_Production.h"
#include "platform/KGL_MusicClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

// A 40 ms step gives 40 × 1000 = 40000 µs. It is kept in microseconds because the engine step and
// waveform rows convert their medians with Microseconds() before dividing.
constexpr double kStepBudgetMicroseconds = kStepMilliseconds * 1000.0;
constexpr double kMarkLatenessMilliseconds = 5.0;  // a fired mark's median lateness, at most
constexpr double kMemoryOverDecoded = 1.5;  // what the production may hold beyond the bare program
// The position in this list is the scene argument in benchmark names such as BM_ProductionStep/2,
// read here as "day". The order must therefore match the numbering the benchmarks use, or figures
// appear under the wrong scene.
const char* const kSceneNames[] = {"drim", "sad", "day", "day+stun"};

// The median of every benchmark, by its name without the aggregate suffix.
struct Median {
    double realTime = 0.0;  // in the benchmark's own unit
    std::string unit;
    std::map<std::string, double> counters;
};

// Printing stays with ConsoleReporter, while ReportRuns also copies the figures into medians.
// BuildRows and BuildPassRows read them through Find once the benchmarks have finished.
class MedianCollector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // A benchmark that ended in SkipWithError leaves no entry, so Find returns null for it
            // and its rows are left out of the table.
            if (run.error_occurred)
                continue;
            // Aggregates carry the medians; a benchmark run once has only its plain run.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            // The run name carries no "_median" suffix, so a plain run and the median aggregate of
            // the same benchmark share one entry.
            Median& m = medians[run.run_name.str()];
            // When the user sets the repetitions, plain runs can arrive as well as aggregates. The
            // first plain run fills the entry and later ones are passed over. The median aggregate
            // is not an iteration run, so it gets past this test and overwrites what the first run
            // left.
            if (run.run_type == Run::RT_Iteration && m.unit.size() && run.repetitions > 1)
                continue;
            // The adjusted time is expressed in the run's own time unit, so the unit has to be
            // stored with it. Microseconds() depends on the pair.
            m.realTime = run.GetAdjustedRealTime();
            m.unit = benchmark::GetTimeUnitString(run.time_unit);
            for (const auto& [name, counter] : run.counters)
                m.counters[name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // A name matches when it equals the prefix or continues it with a slash. "BM_AnalyzeSong" thus
    // finds "BM_AnalyzeSong/iterations:3/manual_time", while "BM_StartUp" does not pick up
    // "BM_StartUpFloor". If several names match, the first in the map's sorted order is returned.
    // The pointer refers into medians, and null means the benchmark was filtered out or failed.
    const Median* Find(const std::string& prefix) const
    {
        for (const auto& [name, m] : medians)
            if (name == prefix || name.rfind(prefix + "/", 0) == 0)
                return &m;
        return nullptr;
    }

    std::map<std::string, Median> medians;
};

// Brings a median to one scale whatever unit its benchmark reports in: 2500 ns becomes 2.5 and 3
// ms becomes 3000. A unit other than ns, ms or s is taken to be microseconds already and passes
// through unchanged.
double Microseconds(const Median& m)
{
    if (m.unit == "ns")
        return m.realTime / 1000.0;
    if (m.unit == "ms")
        return m.realTime * 1000.0;
    if (m.unit == "s")
        return m.realTime * 1e6;
    return m.realTime;
}

// One line of the final table and of the JSON. The value and the limit must be in the same unit,
// since the ratio is the first divided by the second and both are printed with that unit.
struct Row {
    std::string figure;
    double value = 0.0;
    std::string unit;
    double limit = 0.0;
    std::string limitText;
    double ratio = 0.0;
};

// The same program over an empty production (an escena/ folder with nothing in it): what kaplo
// holds before any of the production's data, for 100 steps. Its messages about the missing
// files are not shown.
WholeRun RunEmptyProduction()
{
    // The process id in the name keeps two benchmark programs running at once from sharing, and
    // then deleting, the same folder.
    const fs::path empty = fs::temp_directory_path() / ("kaplo-bench-empty-production-" + std::to_string(getpid()));
    std::error_code error;
    fs::create_directories(empty / "escena", error);
    WholeRun run = RunKaploHeadless(empty.string(), {"--steps", "100"}, true);
    // RunKaploHeadless returns only after the child has ended, so the folder is no longer in use
    // here.
    fs::remove_all(empty, error);
    return run;
}

// Shortens a figure for the tables and labels. 12.345 prints with two decimals, 0.0042 prints as
// "0.0042" and 2500000 as "2.5e+06", so small costs do not round to 0.00. An exact zero prints as
// "0.00", and negative values take the three-digit form.
std::string Number(double v)
{
    char text[64];
    if (v != 0.0 && (v >= 1e6 || v < 0.01))
        std::snprintf(text, sizeof text, "%.3g", v);
    else
        std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

void AddRatioRow(std::vector<Row>& rows, const std::string& figure, double value, const std::string& unit,
                 double limit, const std::string& limitText)
{
    // A limit of zero has no ratio, so the row is dropped without a message. Callers rely on this
    // when the limit comes from a measurement: a missing song length in the music analysis gives a
    // limit of 0 and no row.
    if (limit <= 0.0)
        return;
    rows.push_back(Row{figure, value, unit, limit, limitText, value / limit});
}

// Declared ahead because AddInteractiveStepsRow, which comes first, ends by calling it.
void AddLatenessRow(std::vector<Row>& rows, const std::string& kind, const InteractiveSteps& steps);

// Steps kept by a 30 s interactive run in an 800x600 window under Xvfb, against all 25 a second.
void AddInteractiveStepsRow(std::vector<Row>& rows, const std::string& data)
{
    std::error_code error;
    // The program under test is the one in the same folder as this benchmark. The error-code form
    // does not throw: if the link cannot be read, the path comes out as plain "kaplo".
    const fs::path kaplo = fs::read_symlink("/proc/self/exe", error).parent_path() / "kaplo";
    std::printf("\ninteractive run, 800x600 window under Xvfb, 30 s ...\n");
    // Without the flush, a buffered stdout could hold the notice back until after the 30 s run it
    // announces.
    std::fflush(stdout);
    const InteractiveSteps steps = MeasureInteractiveSteps(kaplo.string(), data, 800, 600, 30.0);
    // A run that could not be measured costs its rows and not the whole report: the reason is
    // printed and the remaining figures still follow.
    if (!steps.ran) {
        std::printf("the interactive run was not measured: %s\n", steps.problem.c_str());
        return;
    }
    AddRatioRow(rows, "interactive 800x600 window, steps kept over " + Number(steps.seconds) + " s",
                steps.stepsPerSecond, "steps/s", kStepsPerSecond, "every step");
    // The same run serves both rows, so the plain run's lateness needs no further 30 s.
    AddLatenessRow(rows, "plain run", steps);
}

// The marks' lateness of one kind of run: the median of each fired mark's position against
// its own time, against 5 ms.
void AddLatenessRow(std::vector<Row>& rows, const std::string& kind, const InteractiveSteps& steps)
{
    // A median needs at least one fired mark. With none, the reason is printed, falling back to
    // "no mark fired" when the run gave no problem of its own.
    if (steps.lateMilliseconds.empty()) {
        std::printf("the marks' lateness of the %s was not measured: %s\n", kind.c_str(),
                    steps.problem.empty() ? "no mark fired" : steps.problem.c_str());
        return;
    }
    // The row is pushed directly, as the limit is a constant above zero. A median of 2 ms gives 2
    // / 5 = 0.4.
    rows.push_back(Row{"marks' lateness, " + kind + " (median of " + std::to_string(steps.lateMilliseconds.size()) +
                           " marks)",
                       steps.MedianLateness(), "ms", kMarkLatenessMilliseconds, "5 ms",
                       steps.MedianLateness() / kMarkLatenessMilliseconds});
}

// The same window run with a control channel, and the studio: their marks as on time as a plain run's.
void AddControlledLatenessRows(std::vector<Row>& rows, const std::string& data)
{
    std::error_code error;
    const fs::path kaplo = fs::read_symlink("/proc/self/exe", error).parent_path() / "kaplo";
    // The label goes into the table and the words are added to the program's arguments. Each entry
    // costs another 30 s run.
    const std::pair<const char*, std::vector<std::string>> runs[] = {
        {"plain run with --control -", {"--control", "-"}},
        {"studio", {"--studio"}},
    };
    for (const auto& [kind, extra] : runs) {
        std::printf("\ninteractive run, %s, 800x600 window under Xvfb, 30 s ...\n", kind);
        std::fflush(stdout);
        AddLatenessRow(rows, kind, MeasureInteractiveSteps(kaplo.string(), data, 800, 600, 30.0, extra));
    }
}

// The studio as an author keeps it open: the overlay and the marks panel over an 800x600 window,
// with a timeline as full as the marks file allows (640 marks; a text timeline refuses its 641st,
// so a denser one cannot be loaded), paced by the music's clock (sound off: the wall clock) for
// 30 s. The steps kept against those the music asked for, and the overlay's own draw time.
void AddStudioOverlayRows(std::vector<Row>& rows, const std::string& data)
{
    std::error_code error;
    const fs::path kaplo = fs::read_symlink("/proc/self/exe", error).parent_path() / "kaplo";
    // The generated timeline is a temporary file named after this process, so parallel benchmark
    // runs do not overwrite each other's.
    const fs::path text = fs::temp_directory_path() / ("kaplo-bench-dense-" + std::to_string(getpid()) + ".txt");
    const DenseTimeline timeline = WriteDenseTimeline(data, kMarkCapacity, text.string());
    // An empty path is how WriteDenseTimeline's failure is recognised. Returning here avoids
    // starting the studio without the full timeline the row's label promises.
    if (timeline.path.empty()) {
        std::printf("the studio with a full timeline was not measured: %s\n", timeline.problem.c_str());
        return;
    }
    std::printf("\nstudio, overlay and marks panel, %d marks (%d of the production's), 800x600 window under Xvfb, "
                "30 s ...\n",
                timeline.marks, timeline.ownMarks);
    std::fflush(stdout);
    const InteractiveSteps steps = MeasureInteractiveSteps(kaplo.string(), data, 800, 600, 30.0,
                                                           {"--studio", "--timeline", timeline.path}, {"panel on"});
    // The studio is given this file by path, so it is removed only after the measured run and
    // before the early return below, which keeps a failed run from leaving it behind.
    fs::remove(text, error);
    if (!steps.ran) {
        std::printf("the studio with a full timeline was not measured: %s\n", steps.problem.c_str());
        return;
    }
    const std::string marks = std::to_string(timeline.marks) + " marks";
    // Given as a percentage of the full step rate: at 25 steps a second, 24 kept steps make 96 %
    // and a ratio of 0.96. Here a higher figure is better, unlike the two draw times below.
    AddRatioRow(rows, "studio, overlay + panel, envelopes, " + marks + ", 800x600: steps kept", 100.0 * steps.stepsPerSecond / kStepsPerSecond,
                "%", 100.0, "every step the music asked for");
    const std::string samples = " (median of " + std::to_string(steps.overlayMilliseconds.size()) + " s)";
    // The overlay may take a quarter of a step, 10 ms of 40. Without samples there is no median to
    // take, so the row is left out.
    if (!steps.overlayMilliseconds.empty())
        AddRatioRow(rows, "studio overlay draw, panel shown, " + marks + samples, MedianOf(steps.overlayMilliseconds), "ms",
                    kStepMilliseconds / 4.0, "a quarter of a 40 ms step");
    if (!steps.drawMilliseconds.empty())
        AddRatioRow(rows, "studio production draw under it, 800x600" + samples, MedianOf(steps.drawMilliseconds), "ms",
                    kStepMilliseconds, "a 40 ms step");
}

// Turns the medians and the two headless runs into rows, in the order they will be printed.
// Whatever was filtered out or failed shows up as a null Find, an absent counter or a run that is
// not marked as ran, and only the rows needing it are skipped. Several limits are themselves
// measurements, so those rows need both benchmarks.
std::vector<Row> BuildRows(const MedianCollector& c, const WholeRun& run, const WholeRun& empty, double runSteps)
{
    std::vector<Row> rows;
    const Median* start = c.Find("BM_StartUp");
    const Median* floor = c.Find("BM_StartUpFloor");
    // The limit is the floor's own time, so the ratio tells how many times the bare reading and
    // decoding the start-up takes. 300 ms over a floor of 200 ms gives 1.5.
    if (start && floor)
        AddRatioRow(rows, "start-up, GO ! to the first frame (800x600)", Microseconds(*start) / 1000.0, "ms",
                    Microseconds(*floor) / 1000.0, "read every byte, decode every JPEG");
    if (start && floor) {
        const std::pair<const Median*, const char*> shares[] = {
            {start, "loading_ms"}, {start, "first_frame_ms"}, {floor, "reading_ms"}, {floor, "decoding_ms"}};
        const char* const names[] = {"start-up: loading (reads, decodes, uploads, mipmaps)",
                                     "start-up: the first step and draw", "floor: reading every file",
                                     "floor: decoding every JPEG"};
        // The parts of the start-up and of the floor are all divided by the whole floor time, not
        // by each other, so their ratios can be compared directly. The count test comes first
        // because at() throws on an absent counter.
        for (size_t i = 0; i < 4; ++i) {
            const auto& [median, counter] = shares[i];
            if (median->counters.count(counter))
                AddRatioRow(rows, names[i], median->counters.at(counter), "ms", Microseconds(*floor) / 1000.0,
                            "read every byte, decode every JPEG");
        }
    }
    // The heap figures are set against the size of the decoded pictures. Bytes become megabytes by
    // 1e6, so the other side must be decimal megabytes too.
    if (start && floor && floor->counters.count("picture_bytes")) {
        const double pictureMegabytes = floor->counters.at("picture_bytes") / 1e6;
        const std::pair<const char*, const char*> heaps[] = {
            {"heap_loading_mb", "heap after loading: our data and driver's picture copies"},
            {"heap_first_frame_mb", "heap added by the first step and draw (rasteriser)"}};
        for (const auto& [counter, figure] : heaps)
            if (start->counters.count(counter))
                AddRatioRow(rows, figure, start->counters.at(counter), "MB", pictureMegabytes, "decoded pictures");
    }
    if (start) {
        const char* const seeks[] = {"studio seek, the start to the end (800x600)",
                                     "studio seek, the end back to the start (800x600)"};
        // Argument 0 is the seek forward and 1 the seek back, matching the order of the labels.
        // Both are held against the measured start-up time.
        for (int back = 0; back < 2; ++back)
            if (const Median* seek = c.Find("BM_StudioSeek/" + std::to_string(back)))
                AddRatioRow(rows, seeks[back], Microseconds(*seek) / 1000.0, "ms", Microseconds(*start) / 1000.0,
                            "start-up");
    }
    // The limit is the same layout without envelopes, so the ratio is what the envelopes multiply
    // the cost by: 1.3 means 30 % more.
    const Median* plain = c.Find("BM_StripAndPanelLayout/0");
    const Median* shaped = c.Find("BM_StripAndPanelLayout/1");
    if (plain && shaped)
        AddRatioRow(rows, "studio strip + marks panel laid out, 640 marks with envelopes (800x600)", Microseconds(*shaped),
                    "us", Microseconds(*plain), "the same with ticks only");
    // 40 × 1000 / 40 allows 1000 µs for all the marks together, not for each one.
    if (const Median* timings = c.Find("BM_MarkTimings"))
        AddRatioRow(rows, "the timing of 640 marks (fired steps, envelopes, warnings), once a frame", Microseconds(*timings),
                    "us", kStepMilliseconds * 1000.0 / 40.0, "a fortieth of a 40 ms step");
    if (const Median* reload = c.Find("BM_StudioReload"))
        AddRatioRow(rows, "studio reload of one changed scene file (800x600)", Microseconds(*reload) / 1000.0, "ms",
                    1000.0, "within a second");
    if (const Median* edit = c.Find("BM_StudioEdit"))
        if (edit->counters.count("seek_ms"))
            AddRatioRow(rows, "studio edit (a mark moved at 60 s) to the frame shown (800x600)",
                        Microseconds(*edit) / 1000.0, "ms", edit->counters.at("seek_ms"), "a seek to the same time");
    for (int s = 0; s < 4; ++s)
        if (const Median* step = c.Find("BM_ProductionStep/" + std::to_string(s)))
            AddRatioRow(rows, std::string("engine step, ") + kSceneNames[s], Microseconds(*step), "us",
                        kStepBudgetMicroseconds, "40 ms step");
    // The sizes are written as they stand in the benchmark names, with a slash between width and
    // height. Clearing and presenting at the same size is the limit for all four scenes, so the
    // ratio shows what the drawing adds to the bare frame.
    for (const char* size : {"16/16", "800/600", "1920/1080"}) {
        const Median* clear = c.Find(std::string("BM_ClearAndPresent/") + size);
        for (int s = 0; s < 4; ++s) {
            const Median* draw = c.Find("BM_ProductionDraw/" + std::to_string(s) + "/" + size);
            if (draw && clear) {
                std::string wh = size;
                // Only the first slash is replaced, turning "800/600" into "800x600" for the
                // label.
                wh[wh.find('/')] = 'x';
                AddRatioRow(rows, std::string("draw, ") + kSceneNames[s] + " " + wh, Microseconds(*draw), "us",
                            Microseconds(*clear), "clear and present");
            }
        }
    }
    // The run must have exited with status 0, and the step count must be known from the music
    // file. The memory rows sit inside this test as well, so an unreadable song removes them too.
    if (run.ran && run.seconds > 0.0 && runSteps > 0.0) {
        // As an example, 6000 steps in 60 s are 100 steps a second, or 10 ms a step. Against the
        // 40 ms a step stands for, that is 0.25.
        const double stepsPerSecond = runSteps / run.seconds;
        // A cost: the time a step takes against the 40 ms it stands for.
        AddRatioRow(rows, "whole headless run, drawing every frame (" + Number(stepsPerSecond) + " steps/s)",
                    1000.0 / stepsPerSecond, "ms/step", 1000.0 / kStepsPerSecond, "real time, 25 steps/s");
        if (floor && floor->counters.count("decoded_bytes")) {
            const double decodedMegabytes = floor->counters.at("decoded_bytes") / 1e6;
            AddRatioRow(rows, "peak memory of that run", run.peakBytes / 1e6, "MB", decodedMegabytes,
                        "decoded pictures and audio");
            // Subtracting the empty run's peak leaves what the production itself adds. With peaks
            // of 300 MB and 100 MB and 160 MB decoded, it is 200 / (1.5 × 160) = 0.83.
            if (empty.ran)
                AddRatioRow(rows, "peak memory over an empty production (" + Number(empty.peakBytes / 1e6) + " MB)",
                            (run.peakBytes - empty.peakBytes) / 1e6, "MB", kMemoryOverDecoded * decodedMegabytes,
                            "1.5x decoded pictures and audio");
        }
    }
    if (const Median* peaks = c.Find("BM_WaveformPeaks")) {
        const Median* decode = c.Find("BM_DecodeSoundtrack");
        // When libmpg123's own time was measured, the waveform may take 1.5 times as long.
        // Otherwise the limit falls back to a fixed 1000 ms, and the limit's text changes with it
        // so that the table tells which one applied.
        const bool alone = decode && decode->counters.count("mpg123_ms");
        const double song = peaks->counters.count("song_s") ? peaks->counters.at("song_s") : 0.0;
        AddRatioRow(rows, "studio waveform of the whole song (" + Number(song) + " s), decoded and reduced",
                    Microseconds(*peaks) / 1000.0, "ms", alone ? decode->counters.at("mpg123_ms") * 1.5 : 1000.0,
                    alone ? "1.5x libmpg123 decoding alone" : "within a second");
    }
    if (const Median* analysis = c.Find("BM_AnalyzeSong")) {
        // A missing counter reads as 0 instead of throwing. For song_s this makes the limit 0, and
        // AddRatioRow then drops the row.
        const auto counter = [&](const char* name) {
            return analysis->counters.count(name) ? analysis->counters.at(name) : 0.0;
        };
        AddRatioRow(rows,
                    "music analysis of the whole song (" + Number(counter("song_s")) + " s): tempo off by " +
                        Number(counter("tempo_error_bpm")) + " bpm, downbeat by " +
                        Number(counter("downbeat_error_ms")) + " ms, beats F " + Number(counter("beats_f")),
                    Microseconds(*analysis) / 1000.0, "ms", counter("song_s") * 1000.0 * 0.05,
                    "5% of the song's length");
    }
    const char* const zooms[] = {"the whole song", "three steps"};
    for (int zoom = 0; zoom < 2; ++zoom)
        if (const Median* columns = c.Find("BM_WaveformColumns/" + std::to_string(zoom)))
            AddRatioRow(rows, std::string("studio waveform, 800 columns of ") + zooms[zoom], Microseconds(*columns),
                        "us", kStepBudgetMicroseconds / 100.0, "1% of a 40 ms step");
    for (const char* size : {"1280/720", "1920/1080"}) {
        const Median* e = c.Find(std::string("BM_ExportLimits/") + size);
        // The ratio counter stands for the whole set: the values below are read with at(), which
        // throws if one is absent, so a benchmark that reports ratio must report the others too.
        if (!e || !e->counters.count("ratio"))
            continue;
        std::string wh = size;
        wh[wh.find('/')] = 'x';
        const auto at = [&](const char* name) { return e->counters.at(name); };
        AddRatioRow(rows,
                    "export " + wh + " of 4 s: wall " + Number(at("export_s")) + " s against drawing alone " +
                        Number(at("draw_s")) + " s and encoding alone " + Number(at("encode_s")) + " s (" +
                        Number(at("cores_busy")) + " cores busy, peak " + Number(at("peak_MB")) + " MB)",
                    at("ratio"), "x the larger", 1.15, "1.15x the larger of the two alone");
    }
    for (const char* size : {"800/600", "320/240"}) {
        const Median* t = c.Find(std::string("BM_HeadlessThreads/") + size);
        // Here serial_s plays the same part: its presence is taken to mean that all the timings
        // and the fit used in the label were reported.
        if (!t || !t->counters.count("serial_s"))
            continue;
        std::string wh = size;
        wh[wh.find('/')] = 'x';
        const auto at = [&](const char* name) { return t->counters.at(name); };
        AddRatioRow(rows,
                    "headless " + wh + ", 10 s drawn with 1, 2, 4, 8 threads: " + Number(at("t1_s")) + ", " +
                        Number(at("t2_s")) + ", " + Number(at("t4_s")) + ", " + Number(at("t8_s")) +
                        " s; fit " + Number(at("serial_s")) + " s + " + Number(at("parallel_s")) + " s / threads",
                    at("realtime_8"), "x real time at 8", 1.0, "real time");
        AddRatioRow(rows, "cores busy of that run at 8 threads", at("cores_busy_8"), "cores", 8.0, "8 threads");
    }
    return rows;
}

const char* const kReadBackDraw = "read-back";  // the rows of the read-back, not a frame's passes

// One pass of one scene's frame, from BM_DrawPasses' counters ("NNN|scene: pass").
struct PassRow {
    std::string draw;  // the benchmark's scene selection
    std::string pass;
    double microseconds = 0.0;
};

// Gathers the per-pass figures from counters whose names hold a bar. The counters lie in a sorted
// map, so the number before the bar sets the order of the passes and is then cut off. Rows of one
// scene end up next to each other, which PrintPassTable needs for its totals.
std::vector<PassRow> BuildPassRows(const MedianCollector& c)
{
    std::vector<PassRow> rows;
    for (int s = 0; s < 4; ++s) {
        const Median* m = c.Find("BM_DrawPasses/" + std::to_string(s));
        if (!m)
            continue;
        for (const auto& [name, value] : m->counters) {
            const size_t bar = name.find('|');
            if (bar != std::string::npos)
                rows.push_back(PassRow{kSceneNames[s], name.substr(bar + 1), value});
        }
    }
    // The read-back rows follow the scenes under a name of their own, so they do not enter a
    // scene's total.
    for (const char* size : {"800/600", "1280/720", "1920/1080"})
        if (const Median* m = c.Find(std::string("BM_ReadBack/") + size)) {
            std::string wh = size;
            wh[wh.find('/')] = 'x';
            rows.push_back(PassRow{kReadBackDraw, "as RGB, top row first, " + wh, Microseconds(*m)});
        }
    return rows;
}

void PrintPassTable(const std::vector<PassRow>& rows)
{
    if (rows.empty())
        return;
    std::printf("\nper pass of a frame at 800x600 (the GL finished after each pass)\n");
    std::printf("%-10s %-64s %12s %7s\n", "draw", "pass", "us", "share");
    std::printf("%s\n", std::string(96, '-').c_str());
    // The totals are summed in a first pass because each pass's share needs the whole frame's time
    // before the first line is printed. 250 µs of a 1000 µs frame prints as 25.0%.
    std::map<std::string, double> frameTotals;
    for (const PassRow& r : rows)
        frameTotals[r.draw] += r.microseconds;
    for (size_t i = 0; i < rows.size(); ++i) {
        const PassRow& r = rows[i];
        // Read-backs at different sizes are separate measurements, not parts of one frame, so they
        // get neither a share nor a total.
        if (r.draw == kReadBackDraw) {
            std::printf("%-10s %-64s %12s\n", r.draw.c_str(), r.pass.c_str(), Number(r.microseconds).c_str());
            continue;
        }
        const double total = frameTotals[r.draw];
        std::printf("%-10s %-64s %12s %6.1f%%\n", r.draw.c_str(), r.pass.c_str(), Number(r.microseconds).c_str(),
                    total > 0.0 ? 100.0 * r.microseconds / total : 0.0);
        // The total is printed when the next row belongs to another draw or there is no next row.
        // This gives one total per scene only while each scene's rows stay together.
        if (i + 1 == rows.size() || rows[i + 1].draw != r.draw)
            std::printf("%-10s %-64s %12s\n", r.draw.c_str(), "(whole frame)", Number(total).c_str());
    }
}

void PrintTable(const std::vector<Row>& rows)
{
    std::printf("\n%-58s %16s %40s %8s\n", "figure", "measured", "limit", "ratio");
    // 125 is the sum of the four column widths and the three spaces between them. A change to the
    // widths needs the same change here and in the row format below.
    std::printf("%s\n", std::string(125, '-').c_str());
    for (const Row& r : rows) {
        const std::string measured = Number(r.value) + " " + r.unit;
        const std::string limit = Number(r.limit) + " " + r.unit + " (" + r.limitText + ")";
        std::printf("%-58s %16s %40s %8s\n", r.figure.c_str(), measured.c_str(), limit.c_str(),
                    Number(r.ratio).c_str());
    }
}

// Quotes the text and escapes quotes and backslashes, so a" becomes "a\"". Other characters pass
// unchanged, so the labels must hold no line breaks or other control characters.
std::string JsonText(const std::string& s)
{
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"' || ch == '\\')
            out += '\\';
        out += ch;
    }
    return out + "\"";
}

// Returns false when the file cannot be opened or closed properly. An existing file at that path
// is replaced, and empty lists still give valid empty arrays.
bool WriteJson(const std::vector<Row>& rows, const std::vector<PassRow>& passes, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::fprintf(f, "{\"rows\":[\n");
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        // JSON allows no comma after the last element, so it is written only while another row
        // follows.
        std::fprintf(f, "  {\"figure\":%s,\"value\":%.6g,\"unit\":%s,\"limit\":%.6g,\"limitIs\":%s,\"ratio\":%.6g}%s\n",
                     JsonText(r.figure).c_str(), r.value, JsonText(r.unit).c_str(), r.limit,
                     JsonText(r.limitText).c_str(), r.ratio, i + 1 < rows.size() ? "," : "");
    }
    std::fprintf(f, "],\n\"passes\":[\n");
    for (size_t i = 0; i < passes.size(); ++i) {
        const PassRow& p = passes[i];
        std::fprintf(f, "  {\"draw\":%s,\"pass\":%s,\"us\":%.6g}%s\n", JsonText(p.draw).c_str(),
                     JsonText(p.pass).c_str(), p.microseconds, i + 1 < passes.size() ? "," : "");
    }
    std::fprintf(f, "]}\n");
    // Buffered text may reach the disk only on closing, so a full disk can first show up here.
    return std::fclose(f) == 0;
}

// The whole run is slow: with a filter it comes only when the filter matches "WholeRun".
bool WantsWholeRun(int argc, char** argv)
{
    const std::string flag = "--benchmark_filter=";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(flag, 0) != 0)
            continue;
        try {
            // The pattern is searched for within the word, so "Whole" and "." ask for the run
            // while "BM_StartUp" does not. The first filter argument decides.
            return std::regex_search("WholeRun", std::regex(arg.substr(flag.size())));
        } catch (const std::regex_error&) {
            // A pattern that std::regex cannot parse counts as not asking for the slow run.
            return false;
        }
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    // Initialize takes the flags it recognises out of the array it is given. Working on a copy
    // leaves argv whole and gives room for the defaults.
    std::vector<char*> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        repetitionsGiven |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    // Named strings, because args keeps pointers into their text and Initialize reads through them
    // later.
    std::string repetitions = "--benchmark_repetitions=3";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    // With a repetition count of the user's own neither default is added, so plain runs are
    // reported as well and ReportRuns has to sort them from the medians.
    if (!repetitionsGiven) {
        args.push_back(repetitions.data());
        args.push_back(aggregates.data());
    }
    const bool wholeRun = WantsWholeRun(argc, argv);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    // What is left after Initialize, apart from the program name, is a misspelt or unknown flag.
    // Stopping here saves a long run with the wrong settings.
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    const std::string data = ProductionDir();
    WholeRun run, empty;
    // Stays 0 when the headless run is not wanted or the music cannot be read, which keeps
    // BuildRows from adding the rows of that run.
    double steps = 0.0;
    if (wholeRun) {
        std::printf("\nwhole headless run of %s ...\n", data.c_str());
        std::fflush(stdout);
        run = RunKaploHeadless(data, {});
        empty = RunEmptyProduction();
        const MusicFileInfo music = ReadMusicInfo((fs::path(data) / kMusicPath).c_str());
        // The division rounds up so that a partial last step counts, and one more step is added.
        // 10000 bytes at 4000 a step give (10000 + 3999) / 4000 = 3, then 4. The test for a
        // positive step size guards the division.
        if (music.readable && music.BytesPerStep() > 0)
            steps = double((music.lengthBytes + music.BytesPerStep() - 1) / music.BytesPerStep() + 1);
        // The status is the program's exit code, 127 when it could not be started by exec, or -1
        // when it did not exit normally. The report goes on without this run's rows.
        if (!run.ran)
            std::printf("the whole headless run did not complete (status %d)\n", run.status);
    }

    std::vector<Row> rows = BuildRows(collector, run, empty, steps);
    AddInteractiveStepsRow(rows, data);
    AddControlledLatenessRows(rows, data);
    AddStudioOverlayRows(rows, data);
    const std::vector<PassRow> passes = BuildPassRows(collector);
    PrintPassTable(passes);
    PrintTable(rows);
    const char* json = std::getenv("KAPLO_BENCH_JSON");
    // Without the variable the file goes beside the production folder: build/production gives
    // build/bench.json, and a bare "production" gives bench.json in the current folder.
    std::string jsonPath = json ? json : (fs::path(data).parent_path() / "bench.json").string();
    // The tables are already printed by now, so a failed write loses only the file, and the exit
    // code 1 tells a calling script about it.
    if (!WriteJson(rows, passes, jsonPath)) {
        std::fprintf(stderr, "kaplo-bench: cannot write %s\n", jsonPath.c_str());
        return 1;
    }
    std::printf("\n%zu rows; also in %s\n", rows.size(), jsonPath.c_str());
    return 0;
}
