// kaplo-import: brings a scene or a picture made in another tool into the production kaplo
// plays, through the import library, and says what it wrote and what it left out.
#include "import/KGL_Import.h"
#include "import/KGL_ImportTargets.h"
#include "run/KGL_ProductionSearch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
// Goes to stdout for --help, and to stderr after the message when the command line is wrong.
constexpr const char* kUsage =
    "usage: kaplo-import SOURCE --slot drim|day|sad|stun [--fps N] [--scale S] [--data DIR]\n"
    "       kaplo-import PICTURE --picture NAME [--data DIR]\n"
    "       kaplo-import FOLDER --sprites [--data DIR]\n"
    "       kaplo-import --slot NAME --names\n"
    "Writes a scene or picture made in another tool into the production kaplo plays.\n"
    "  --slot NAME      the 3D scene to replace: drim, day, sad or stun (glTF, FBX, OBJ, Collada ...)\n"
    "  --fps N          scene frames a second the animation is sampled at (default 25)\n"
    "  --scale S        source units to the engine's (default 1)\n"
    "  --picture NAME   the picture to replace: load, logo_h, logo_d, over, over2, over3 or over4\n"
    "  --sprites        the particle sprites from the folder's 1 to 3 PNG or JPEG pictures\n"
    "  --names          the object names the production's set-up styles in the slot's scene\n"
    "  --data DIR       the production's folder (default: found as kaplo finds it)\n"
    "  --help           this text\n";

// The command line as read. A non-empty error means the other fields may be incomplete and must
// not be acted on; help is looked at before error.
struct Arguments {
    std::string source, slot, picture, data;
    bool sprites = false, names = false, help = false;
    SceneSampling sampling;
    std::string error;
};

// Takes the text only when strtod used all of it: "25" passes, while "" (nothing read) and "25fps"
// (letters left over) fail. value is written even when the answer is false.
bool Number(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

// Reads the words in one pass, then checks that together they ask for exactly one job. The first
// mistake ends the loop, so error holds the earliest one.
Arguments Parse(int argc, char** argv)
{
    Arguments a;
    // Steps i onto the option's value, so the loop doesn't read that word again as an option or
    // source. Whatever follows is taken, even a word with a dash: "--slot --names" makes the slot
    // "--names".
    auto value = [&](int& i, const std::string& option) -> const char* {
        if (i + 1 >= argc) {
            a.error = option + " needs a value";
            return nullptr;
        }
        return argv[++i];
    };
    for (int i = 1; i < argc && a.error.empty(); ++i) {
        const std::string word = argv[i];
        const char* v = nullptr;
        double n = 0.0;
        if (word == "--help") {
            a.help = true;
        } else if (word == "--sprites") {
            a.sprites = true;
        } else if (word == "--names") {
            a.names = true;
        } else if (word == "--slot" || word == "--picture" || word == "--data") {
            if ((v = value(i, word)))
                (word == "--slot" ? a.slot : word == "--picture" ? a.picture : a.data) = v;
        } else if (word == "--fps") {
            // Checks run left to right, so the conversion to int comes after the range test. 24
            // passes; 0, 1001 and 29.97 are refused.
            if ((v = value(i, word)) && (!Number(v, n) || n < 1 || n > 1000 || n != double(int(n))))
                a.error = "--fps takes a whole number of frames a second, 1 to 1000, not '" + std::string(v) + "'";
            a.sampling.fps = int(n);
        } else if (word == "--scale") {
            // Written as !(n > 0.0) rather than n <= 0.0 so that NaN, which strtod can read, is
            // refused too.
            if ((v = value(i, word)) && (!Number(v, n) || !(n > 0.0)))
                a.error = "--scale takes a number above 0, not '" + std::string(v) + "'";
            a.sampling.scale = n;
        } else if (!word.empty() && word[0] == '-') {
            // A source whose name starts with a dash lands here; it has to be given with a path in
            // front, such as ./-name.
            a.error = "unknown option " + word;
        } else if (a.source.empty()) {
            a.source = word;
        } else {
            a.error = "one source at a time (" + a.source + ", then " + word + ")";
        }
    }
    // Help skips the checks below, so --help works without a source or a job.
    if (!a.error.empty() || a.help)
        return a;
    // --slot counts as a job only without --names, where it merely says which slot to list.
    // "--slot drim --names" gives 0 + 0 + 0 + 1 = 1 and passes; "--slot drim --picture load" gives
    // 2 and is refused.
    int modes = int(!a.slot.empty() && !a.names) + int(!a.picture.empty()) + int(a.sprites) + int(a.names);
    if (modes != 1)
        a.error = "give one of --slot, --picture, --sprites or --slot NAME --names";
    else if (a.names && a.slot.empty())
        a.error = "--names needs --slot";
    else if (!a.names && a.source.empty())
        a.error = "no source given";
    else if (a.names && !a.source.empty())
        a.error = "--names takes no source";
    return a;
}

// Lists the styled names without looking for a production folder. An unknown slot returns 2, the
// same status as a wrong command line.
int Names(const std::string& slot)
{
    if (!SceneSlotPath(slot)) {
        std::fprintf(stderr, "kaplo-import: no scene slot \"%s\" (drim, day, sad or stun)\n", slot.c_str());
        return 2;
    }
    for (const std::string& name : StyledNames(slot))
        std::printf("%s\n", name.c_str());
    return 0;
}

// Gives exit status 1 with problem on stderr, or 0 with the report on stdout. The report is read
// only on success.
int Report(bool ok, const ImportReport& report, const std::string& problem)
{
    if (!ok) {
        std::fprintf(stderr, "kaplo-import: %s\n", problem.c_str());
        return 1;
    }
    std::printf("wrote %s: %s\n", report.written.c_str(), report.what.c_str());
    for (const std::string& line : report.dropped)
        std::printf("dropped: %s\n", line.c_str());
    for (const std::string& line : report.changed)
        std::printf("changed: %s\n", line.c_str());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    Arguments a = Parse(argc, argv);
    if (a.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!a.error.empty()) {
        std::fprintf(stderr, "kaplo-import: %s\n%s", a.error.c_str(), kUsage);
        return 2;
    }
    if (a.names)
        return Names(a.slot);
    // With an error_code, current_path gives an empty path on failure instead of throwing.
    std::error_code error;
    const std::string here = std::filesystem::current_path(error).string();
    const ProductionSearch search = FindProduction(a.data, here, OwnExecutablePath());
    if (search.found.empty()) {
        std::fprintf(stderr, "kaplo-import: %s\n", NoProductionMessage(search).c_str());
        return 1;
    }
    ImportReport report;
    std::string problem;
    bool ok = false;
    // Parse has let exactly one job through, so whatever is neither sprites nor a picture must be
    // a scene with a slot.
    if (a.sprites)
        ok = ImportSprites(search.found, a.source, report, problem);
    else if (!a.picture.empty())
        ok = ImportPicture(search.found, a.source, a.picture, report, problem);
    else
        ok = ImportScene(search.found, a.source, a.slot, a.sampling, report, problem);
    return Report(ok, report, problem);
}
