// kaplo-generate: writes every file the production reads into DIR/escena/, and
// the set-up dialog's picture as DIR/dialog.png. The same inputs give the same bytes. DIR also
// gets the marker that tells the folder is the build's (it names DIR).
#include "tools/generate/KGL_Generate.h"

#include "common/KGL_File.h"
#include "engine/KGL_Production.h"
#include "platform/KGL_DerivedPlace.h"
#include "platform/KGL_Png.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

constexpr const char* kUsage =
    "usage: kaplo-generate OUTPUT_DIR TIMELINE.txt\n"
    "Writes every file of the production into OUTPUT_DIR/escena/ and the set-up dialog's\n"
    "picture as OUTPUT_DIR/dialog.png; the same inputs give the same bytes.\n"
    "  --help       this text\n";

// Exit status 2 marks a wrong command line, apart from the 1 used for failures during the run.
int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the test so the file is closed even after a short write. Its result
    // counts because buffered bytes may fail only at that point. An empty vector gives an empty
    // file and true.
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 3)
        return Usage();
    const std::filesystem::path out = argv[1];
    std::vector<uint8_t> timeline;
    if (!ReadWholeFile(argv[2], timeline)) {
        std::fprintf(stderr, "kaplo-generate: cannot read %s\n", argv[2]);
        return 1;
    }

    // The music takes longest: it is made beside everything else.
    std::vector<GeneratedFile> music;
    std::string musicProblem;
    bool musicOk = false;
    std::thread musicThread([&] { musicOk = MakeMusicFile(music, musicProblem); });

    std::vector<GeneratedFile> files;
    std::string problem;
    const bool ok = MakeTimelineFile(std::string(timeline.begin(), timeline.end()), files, problem) &&
                    MakePictureFiles(files, problem) && MakeSceneFiles(files, problem);
    musicThread.join();
    if (!ok || !musicOk) {
        std::fprintf(stderr, "kaplo-generate: %s\n", ok ? musicProblem.c_str() : problem.c_str());
        return 1;
    }
    files.insert(files.end(), music.begin(), music.end());

    std::error_code error;
    std::filesystem::create_directories(out / "escena", error);
    for (const GeneratedFile& f : files)
        if (!WriteFile(out / "escena" / f.name, f.bytes)) {
            std::fprintf(stderr, "kaplo-generate: cannot write %s\n", (out / "escena" / f.name).c_str());
            return 1;
        }
    const Picture dialog = DialogPicture();
    const std::vector<uint8_t> rgb = dialog.ToRgb8();
    if (!WritePngRGB((out / "dialog.png").c_str(), rgb.data(), dialog.Width(), dialog.Height())) {
        std::fprintf(stderr, "kaplo-generate: cannot write %s\n", (out / "dialog.png").c_str());
        return 1;
    }
    // The folder says it is made by the build: the studio keeps an author's saves out of it.
    const std::string made = std::filesystem::absolute(out, error).lexically_normal().string() + "\n";
    if (!WriteFile(out / kGeneratedMarkerPath, std::vector<uint8_t>(made.begin(), made.end()))) {
        std::fprintf(stderr, "kaplo-generate: cannot write %s\n", (out / kGeneratedMarkerPath).c_str());
        return 1;
    }
    return 0;
}
