// kaplo-bench-sync: how well the pictures keep time with the sound on a real sound
// server. The server plays into a pipe sink; this program is that sink's sound card: it
// takes the frames out of the pipe at the sample rate on CLOCK_MONOTONIC, so it knows
// when each one was played. It runs kaplo with --trace, stamping every line the same
// way, and finds the played music sample by sample in a libmpg123 decode of the
// production's MP3. From that: the clock bias (when a trace line was printed minus when
// the sample it polled was played), the offset of every mark (when it fired minus when
// its own sample was played), the white flashes against their beats, and the gaps in
// the sound. Rows are added to bench.json.
//
// usage: kaplo-bench-sync CASE KAPLO DATA_DIR PIPE BENCH_JSON [kaplo options...]
//   PIPE is the file the server's pipe sink (the sink kaplo plays into) writes to. With
//   --studio among the options and no --steps or --duration, the run is bounded by the
//   music's own steps, so the studio ends at the end of the music as a plain run does.
#include "common/KGL_File.h"
#include "common/KGL_MusicFormat.h"
#include "engine/KGL_Events.h"
#include "platform/KGL_AudioDecoder.h"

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
#include <fcntl.h>
#include <vector>

namespace {
constexpr int kRate = kMusicRate;
constexpr int kWhiteFlash = 20;
constexpr uint32_t kStepBytes = kMusicStepBytes;
constexpr int kMarksShown = 12;
constexpr int kTickFrames = 44;                   // the card takes about a millisecond's frames at a time
constexpr size_t kBlockFrames = kRate;    // the recording is matched a second at a time
constexpr long kSearchFrames = kRate / 2; // how far a block's match may move from the one before

double MonotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// What was played: stereo samples and, for each read, the time the frame at its end was played.
struct Recording {
    std::vector<int16_t> samples;
    std::vector<std::pair<size_t, double>> stamps;  // (frame count so far, time that frame was played)
};

// Reads the sink's pipe as a sound card would play it: frame by frame at the rate, on
// the monotonic clock, each read stamped with the time its last frame was taken. When
// the pipe has less than is due the card has run dry and starts again from the frames
// that come next (the sink is idle between runs).
void PlayPipe(const char* path, Recording& out, std::atomic<bool>& stop, std::string& error)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        error = std::string("cannot open ") + path;
        return;
    }
    double start = MonotonicSeconds();
    uint64_t taken = 0;
    std::vector<uint8_t> bytes;
    while (!stop) {
        const double due = start + static_cast<double>(taken + kTickFrames) / kRate;
        timespec at{static_cast<time_t>(due), static_cast<long>((due - std::floor(due)) * 1e9)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        const double now = MonotonicSeconds();
        const double owed = (now - start) * kRate - static_cast<double>(taken);
        const size_t wanted = owed > 0 ? static_cast<size_t>(owed) * 4 : 0;
        const size_t had = bytes.size();
        bytes.resize(had + wanted);
        size_t got = 0;
        while (got < wanted) {
            const ssize_t n = read(fd, bytes.data() + had + got, wanted - got);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(had + got);
        const size_t whole = bytes.size() / 4;
        const size_t frames = std::min(whole, wanted / 4);
        const auto* samples = reinterpret_cast<const int16_t*>(bytes.data());
        out.samples.insert(out.samples.end(), samples, samples + frames * 2);
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(frames * 4));
        taken += frames;
        if (frames > 0)
            out.stamps.emplace_back(out.samples.size() / 2, now);
        if (frames < wanted / 4)
            start = now - static_cast<double>(taken) / kRate;  // ran dry: the card waits for more
    }
    close(fd);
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
        // The latency asked of the server, for kaplo's stream alone.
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

// A studio holds at the end of the music; one without --steps or --duration would never end.
bool StudioWithoutBound(const std::vector<std::string>& command)
{
    auto has = [&](const char* option) { return std::find(command.begin(), command.end(), option) != command.end(); };
    return has("--studio") && !has("--steps") && !has("--duration");
}

std::vector<int16_t> DecodeMusic(const std::string& path)
{
    Mp3Decoder decoder;
    std::vector<int16_t> pcm;
    if (!decoder.OpenFile(path.c_str()) || decoder.Rate() != kRate || decoder.Channels() != kMusicChannels)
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
        if (shift > previous + 4) {
            ++match.gaps;
            std::printf("  a gap of %.1f ms in the sound before %.1f s of the music\n", (shift - previous) * 1000.0 / kRate,
                        static_cast<double>(at) / kRate);
        }
        match.shift.push_back(shift);
        previous = shift;
    }
    return match;
}

// When recorded frame r was played: the stamp of the read that took it, less the frames taken after it.
double PlayedAt(const Recording& r, double frame)
{
    auto after = std::lower_bound(r.stamps.begin(), r.stamps.end(), frame,
                                  [](const std::pair<size_t, double>& s, double f) { return static_cast<double>(s.first) < f; });
    if (after == r.stamps.end())
        after = std::prev(r.stamps.end());
    return after->second - (static_cast<double>(after->first) - frame) / kRate;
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
        std::fprintf(stderr, "usage: kaplo-bench-sync CASE KAPLO DATA_DIR PIPE BENCH_JSON [kaplo options...]\n");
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
    std::thread recorder([&] { PlayPipe(argv[4], recording, stop, recordError); });
    usleep(500000);  // the card runs before the music starts
    std::vector<std::string> command = {argv[2], "--go", "--trace", "--data", data};
    for (int i = 6; i < argc; ++i)
        command.push_back(argv[i]);
    if (StudioWithoutBound(command)) {
        const uint64_t bytes = music.size() * sizeof(int16_t);
        command.push_back("--steps");
        command.push_back(std::to_string((bytes + kStepBytes - 1) / kStepBytes + 1));
    }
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
    if (match.shift.empty()) {
        std::fprintf(stderr, "kaplo-bench-sync: the music was not found in the recording\n");
        return 1;
    }
    auto playedAt = [&](uint64_t musicFrame) {
        const size_t block = std::min<size_t>(musicFrame / kBlockFrames, match.shift.size() - 1);
        return PlayedAt(recording, static_cast<double>(musicFrame) + static_cast<double>(match.shift[block]));
    };

    std::vector<double> bias, offsets, flashes;
    int marksOff = 0;  // marks more than a step off their sample; the first few are printed
    for (size_t i = 0; i < trace.size(); ++i) {
        const TraceLine& line = trace[i];
        if (line.position / 4 >= music.size() / 2)
            continue;
        // Until a step of the music has played the position waits for the sound to start: no bias there.
        if (line.position >= kStepBytes)
            bias.push_back((line.time - playedAt(line.position / 4)) * 1000.0);
        if (i < marks.size() && marks[i].event == line.event) {
            const double offset = (line.time - playedAt(marks[i].time / 4)) * 1000.0;
            offsets.push_back(offset);
            if (std::fabs(offset) > 40.0 && ++marksOff <= kMarksShown)
                std::printf("  %s %d at %.3f s fired %.1f ms after its sample (step %u)\n",
                            line.event == kWhiteFlash ? "white flash" : "event", line.event,
                            marks[i].time / double(kMusicSecondBytes), offset, line.step);
            if (line.event == kWhiteFlash)
                flashes.push_back(offset);
        }
    }
    if (marksOff > kMarksShown)
        std::printf("  and %d more marks off by more than a step\n", marksOff - kMarksShown);
    int flashesOff = 0;
    for (double f : flashes)
        flashesOff += std::fabs(f) > 40.0;

    const std::string p = "sync " + name + ": ";
    // SDL's back end can only estimate the device's latency: its bias is shown, not held to the limit.
    const bool estimated = name.rfind("sdl-estimate", 0) == 0;
    std::vector<std::string> rows = {
        JsonRow(p + "clock bias (median)", Percentile(bias, 0.5), "ms", estimated ? 0.0 : 5.0,
                estimated ? "shown" : "at most, either way"),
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
