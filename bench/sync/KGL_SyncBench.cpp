// kaplo-bench-sync: how well the pictures keep time with the sound on a real sound
// server. It records the server's monitor of the sink kaplo plays into, stamping every
// read with CLOCK_MONOTONIC; runs kaplo with --trace, stamping every line the same way;
// finds the recorded music sample by sample in a libmpg123 decode of the production's
// MP3; and so knows when each sample was played. From that: the clock bias (when a
// trace line was printed minus when the sample it polled was played), the offset of
// every mark (when it fired minus when its own sample was played), the white flashes
// against their beats, and the gaps in the sound. Rows are added to bench.json.
//
// usage: kaplo-bench-sync CASE KAPLO DATA_DIR SOURCE BENCH_JSON [kaplo options...]
//   SOURCE is the monitor source to record (the sink kaplo plays into).
#include "engine/KGL_Events.h"
#include "platform/KGL_AudioDecoder.h"
#include "common/KGL_File.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr int kRate = 44100;
constexpr int kReadFrames = 441;          // 10 ms a read
constexpr int kWhiteFlash = 20;
constexpr size_t kBlockFrames = kRate;    // the recording is matched a second at a time
constexpr long kSearchFrames = kRate / 2; // how far a block's match may move from the one before

double MonotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// The recording: stereo samples and, for reads, the time the frame at their end was at the monitor.
struct Recording {
    std::vector<int16_t> samples;
    std::vector<std::pair<size_t, double>> stamps;  // (frame count so far, time of that frame)
};

void Record(const char* source, Recording& out, std::atomic<bool>& stop, std::string& error)
{
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = kReadFrames * 4;
    int code = 0;
    pa_simple* s = pa_simple_new(nullptr, "kaplo-bench-sync", PA_STREAM_RECORD, source, "monitor", &spec, nullptr,
                                 &attr, &code);
    if (!s) {
        error = std::string("cannot record ") + source + ": " + pa_strerror(code);
        return;
    }
    std::vector<int16_t> chunk(kReadFrames * 2);
    while (!stop) {
        if (pa_simple_read(s, chunk.data(), chunk.size() * 2, &code) < 0) {
            error = std::string("recording failed: ") + pa_strerror(code);
            break;
        }
        const double now = MonotonicSeconds();
        const pa_usec_t latency = pa_simple_get_latency(s, &code);
        out.samples.insert(out.samples.end(), chunk.begin(), chunk.end());
        out.stamps.emplace_back(out.samples.size() / 2, now - latency * 1e-6);
    }
    pa_simple_free(s);
}

struct TraceLine {
    double time;
    uint32_t step, position;
    int event;
};

// kaplo's last trace line: how low its ring of decoded music ran.
struct RingLine {
    bool seen = false;
    double lowWaterMs = 0.0, capacityMs = 0.0;
    int dry = 0;
};

// Runs kaplo with its stdout on a pipe; every trace line stamped when it arrives.
int RunKaplo(const std::vector<std::string>& argv, std::vector<TraceLine>& lines, RingLine& ring)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // The latency asked of the server is kaplo's alone: the recorder keeps its own small one.
        if (const char* latency = std::getenv("KAPLO_SYNC_LATENCY_MSEC"))
            setenv("PULSE_LATENCY_MSEC", latency, 1);
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string pending;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        const double now = MonotonicSeconds();
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            TraceLine line{now, 0, 0, 0};
            if (std::sscanf(pending.c_str(), "step %u pos %u event %d", &line.step, &line.position, &line.event) == 3)
                lines.push_back(line);
            else if (std::sscanf(pending.c_str(), "music ring low water %lf ms of %lf ms, ran dry %d", &ring.lowWaterMs,
                                 &ring.capacityMs, &ring.dry) == 3)
                ring.seen = true;
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<int16_t> DecodeMusic(const std::string& path)
{
    Mp3Decoder decoder;
    std::vector<int16_t> pcm;
    if (!decoder.OpenFile(path.c_str()) || decoder.Rate() != kRate || decoder.Channels() != 2)
        return pcm;
    pcm.resize(decoder.LengthBytes() / 2);
    pcm.resize(decoder.Read(reinterpret_cast<uint8_t*>(pcm.data()), pcm.size() * 2) / 2);
    return pcm;
}

// Sum of absolute differences of `frames` frames (left channel, every 4th frame).
uint64_t Difference(const std::vector<int16_t>& a, size_t atA, const std::vector<int16_t>& b, size_t atB, size_t frames)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < frames; i += 4)
        sum += static_cast<uint64_t>(std::abs(a[(atA + i) * 2] - b[(atB + i) * 2]));
    return sum;
}

double Loudness(const std::vector<int16_t>& pcm, size_t at, size_t frames)
{
    double sum = 0.0;
    for (size_t i = 0; i < frames; ++i)
        sum += std::abs(static_cast<double>(pcm[(at + i) * 2]));
    return frames ? sum / frames : 0.0;
}

// Where each second of the music lies in the recording: music frame m of block b
// sits at recorded frame m + shift[b]. A shift that grows is a gap in the sound.
struct Match {
    std::vector<long> shift;  // per music block
    int gaps = 0;
};

constexpr size_t kCompareFrames = 4096;    // how much of a block is compared
constexpr uint64_t kSameMusic = kCompareFrames / 4 * 4;  // at most 4 per compared sample apart: the same music

// The first frame louder than the threshold, from `from`.
size_t FirstLoud(const std::vector<int16_t>& pcm, size_t from)
{
    for (size_t i = from; i < pcm.size() / 2; ++i)
        if (std::abs(pcm[i * 2]) > 256)
            return i;
    return pcm.size() / 2;
}

// The shift, searched from `from` to `to`, at which the recording matches the music at `at` best.
long BestShift(const std::vector<int16_t>& music, size_t at, const std::vector<int16_t>& recorded, long from, long to,
               uint64_t& difference)
{
    const size_t recordedFrames = recorded.size() / 2;
    long best = from;
    difference = UINT64_MAX;
    for (long shift = std::max<long>(from, 0); shift <= to; ++shift) {
        if (at + static_cast<size_t>(shift) + kCompareFrames > recordedFrames)
            break;
        const uint64_t d = Difference(music, at, recorded, at + static_cast<size_t>(shift), kCompareFrames);
        if (d < difference) {
            difference = d;
            best = shift;
        }
        if (d <= kSameMusic)
            break;  // later shifts would only be a repeat further on
    }
    return best;
}

Match MatchMusic(const std::vector<int16_t>& music, const std::vector<int16_t>& recorded)
{
    Match match;
    const size_t musicFrames = music.size() / 2;
    // The start: the first loud frame of each, then the exact place around it.
    const size_t musicStart = FirstLoud(music, 0);
    const long guess = static_cast<long>(FirstLoud(recorded, 0)) - static_cast<long>(musicStart);
    uint64_t difference = 0;
    long previous = BestShift(music, musicStart, recorded, guess - kRate / 10, guess + kRate / 10, difference);
    for (size_t block = 0; block * kBlockFrames + kCompareFrames < musicFrames; ++block) {
        const size_t at = block * kBlockFrames + kBlockFrames / 2;  // mid-block
        long shift = previous;
        if (at + kCompareFrames < musicFrames && Loudness(music, at, kCompareFrames) > 100.0) {
            shift = BestShift(music, at, recorded, previous, previous + kSearchFrames, difference);
            if (difference > kSameMusic)
                shift = previous;  // not found: keep the last place
        }
        if (shift > previous + 4)
            ++match.gaps;
        match.shift.push_back(shift);
        previous = shift;
    }
    return match;
}

// The monotonic time at which recorded frame r was at the monitor: a line through the stamps.
struct Timing {
    double offset = 0.0;  // time of frame 0
    double Of(double frame) const { return offset + frame / kRate; }
};

Timing FitTiming(const Recording& r)
{
    std::vector<double> starts;
    for (const auto& [frames, time] : r.stamps)
        starts.push_back(time - static_cast<double>(frames) / kRate);
    std::nth_element(starts.begin(), starts.begin() + starts.size() / 2, starts.end());
    return {starts[starts.size() / 2]};
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

std::string JsonRow(const std::string& figure, double value, const std::string& unit, double limit,
                    const std::string& limitIs)
{
    char text[512];
    const double ratio = limit != 0.0 ? std::fabs(value) / limit : value;
    std::snprintf(text, sizeof text,
                  "  {\"figure\":\"%s\",\"value\":%.6g,\"unit\":\"%s\",\"limit\":%.6g,\"limitIs\":\"%s\",\"ratio\":%.6g}",
                  figure.c_str(), value, unit.c_str(), limit, limitIs.c_str(), ratio);
    return text;
}

// Adds the rows to bench.json, replacing earlier rows of the same case.
bool AddRows(const std::string& path, const std::string& prefix, const std::vector<std::string>& rows)
{
    std::vector<std::string> kept;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.find("{\"figure\"") == std::string::npos || line.find("\"" + prefix) != std::string::npos)
            continue;
        if (!line.empty() && line.back() == ',')
            line.pop_back();
        kept.push_back(line);
    }
    kept.insert(kept.end(), rows.begin(), rows.end());
    std::ofstream out(path);
    out << "{\"rows\":[\n";
    for (size_t i = 0; i < kept.size(); ++i)
        out << kept[i] << (i + 1 < kept.size() ? ",\n" : "\n");
    out << "]}\n";
    return static_cast<bool>(out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: kaplo-bench-sync CASE KAPLO DATA_DIR MONITOR_SOURCE BENCH_JSON [kaplo options...]\n");
        return 2;
    }
    const std::string name = argv[1];
    const std::string data = argv[3];
    const std::vector<int16_t> music = DecodeMusic(data + "/escena/TRK-KAPLO.mp3");
    std::vector<uint8_t> marksFile;
    if (music.empty() || !ReadWholeFile((data + "/escena/actions.bin").c_str(), marksFile)) {
        std::fprintf(stderr, "kaplo-bench-sync: cannot read the production in %s\n", data.c_str());
        return 1;
    }
    const std::vector<Mark> marks = ParseMarks(marksFile).marks;

    Recording recording;
    std::atomic<bool> stop{false};
    std::string recordError;
    std::thread recorder([&] { Record(argv[4], recording, stop, recordError); });
    usleep(500000);  // the recording runs before the music starts
    std::vector<std::string> command = {argv[2], "--go", "--trace", "--data", data};
    for (int i = 6; i < argc; ++i)
        command.push_back(argv[i]);
    std::vector<TraceLine> trace;
    RingLine ring;
    const int status = RunKaplo(command, trace, ring);
    usleep(500000);
    stop = true;
    recorder.join();
    if (!recordError.empty() || status != 0) {
        std::fprintf(stderr, "kaplo-bench-sync: %s (kaplo exit %d)\n", recordError.c_str(), status);
        return 1;
    }

    const Match match = MatchMusic(music, recording.samples);
    const Timing timing = FitTiming(recording);
    auto playedAt = [&](uint64_t musicFrame) {
        const size_t block = std::min<size_t>(musicFrame / kBlockFrames, match.shift.size() - 1);
        return timing.Of(static_cast<double>(musicFrame) + static_cast<double>(match.shift[block]));
    };
    if (match.shift.empty()) {
        std::fprintf(stderr, "kaplo-bench-sync: the music was not found in the recording\n");
        return 1;
    }

    std::vector<double> bias, offsets, flashes;
    for (size_t i = 0; i < trace.size(); ++i) {
        const TraceLine& line = trace[i];
        if (line.position == 0 || line.position / 4 >= music.size() / 2)
            continue;
        bias.push_back((line.time - playedAt(line.position / 4)) * 1000.0);
        if (i < marks.size() && marks[i].event == line.event) {
            const double offset = (line.time - playedAt(marks[i].time / 4)) * 1000.0;
            offsets.push_back(offset);
            if (std::fabs(offset) > 40.0)
                std::printf("  %s %d at %.3f s fired %.1f ms after its sample (step %u)\n",
                            line.event == kWhiteFlash ? "white flash" : "event", line.event,
                            marks[i].time / (4.0 * kRate), offset, line.step);
            if (line.event == kWhiteFlash)
                flashes.push_back(offset);
        }
    }
    int flashesOff = 0;
    for (double f : flashes)
        flashesOff += std::fabs(f) > 40.0;

    const std::string p = "sync " + name + ": ";
    std::vector<std::string> rows = {
        JsonRow(p + "clock bias (median)", Percentile(bias, 0.5), "ms", 5.0, "at most, either way"),
        JsonRow(p + "mark offset median", Percentile(offsets, 0.5), "ms", 25.0, "at most"),
        JsonRow(p + "mark offset p90", Percentile(offsets, 0.9), "ms", 0.0, "shown"),
        JsonRow(p + "mark offset max", Percentile(offsets, 1.0), "ms", 0.0, "shown"),
        JsonRow(p + "white flash offset max", flashes.empty() ? NAN : *std::max_element(flashes.begin(), flashes.end()), "ms", 40.0, "at most (one step)"),
        JsonRow(p + "white flashes off their beat", flashesOff, "flashes", 0.0, "none"),
        JsonRow(p + "gaps in the sound", match.gaps, "gaps", 0.0, "none"),
    };
    if (ring.seen) {
        rows.push_back(JsonRow(p + "music ring low water", ring.lowWaterMs, "ms", ring.capacityMs, "shown, of the ring"));
        rows.push_back(JsonRow(p + "music ring ran dry", ring.dry, "pulls", 0.0, "none"));
        std::printf("  music ring low water %.0f ms of %.0f ms, ran dry %d times\n", ring.lowWaterMs, ring.capacityMs,
                    ring.dry);
    }
    std::printf("%s%zu trace lines, %zu marks matched, %zu white flashes\n", p.c_str(), trace.size(), offsets.size(),
                flashes.size());
    std::printf("  clock bias median %.1f ms (p10 %.1f, p90 %.1f)\n", Percentile(bias, 0.5), Percentile(bias, 0.1),
                Percentile(bias, 0.9));
    std::printf("  mark offset median %.1f / p90 %.1f / max %.1f ms\n", Percentile(offsets, 0.5),
                Percentile(offsets, 0.9), Percentile(offsets, 1.0));
    std::printf("  white flashes: max %.1f ms, %d off by more than a step; gaps in the sound: %d\n",
                flashes.empty() ? NAN : *std::max_element(flashes.begin(), flashes.end()), flashesOff, match.gaps);
    if (!AddRows(argv[5], "sync " + name + ":", rows)) {
        std::fprintf(stderr, "kaplo-bench-sync: cannot write %s\n", argv[5]);
        return 1;
    }
    return 0;
}
