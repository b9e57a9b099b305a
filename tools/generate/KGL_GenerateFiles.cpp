// The scene, music and timeline files of the production.
#include "tools/generate/KGL_Generate.h"

#include "engine/KGL_Timeline.h"
#include "tools/makers/KGL_Mp3Encode.h"
#include "tools/makers/KGL_Song.h"

#include "engine/KGL_MarksWriter.h"

namespace {

// Appends the scene's bytes under name only once the writer accepts it. On a refusal files is left
// as it was, and problem names the scene beside the writer's reason.
bool AddScene(std::vector<GeneratedFile>& files, const std::string& name, const K3DScene& scene, std::string& problem)
{
    std::vector<uint8_t> bytes;
    std::string why;
    if (!WriteK3D(scene, bytes, why)) {
        problem = "the K3D writer refused " + name + ": " + why;
        return false;
    }
    files.push_back({name, std::move(bytes)});
    return true;
}

} // namespace

bool MakeSceneFiles(std::vector<GeneratedFile>& files, std::string& problem)
{
    // The && chain builds the scenes in turn and stops at the first refusal, so problem tells of
    // that scene and the ones before it stay in files.
    return AddScene(files, "drim.k3d", MakeDrim(), problem) && AddScene(files, "day.k3d", MakeDay(), problem) &&
           AddScene(files, "sad.k3d", MakeSad(), problem) && AddScene(files, "stun.k3d", MakeStun(), problem);
}

bool MakeMusicFile(std::vector<GeneratedFile>& files, std::string& problem)
{
    const SongForm form;
    // One form sets both the rendering and the sample rate given to the encoder, so the two agree.
    // An empty result is how a failed encoding shows.
    std::vector<uint8_t> mp3 = EncodeMp3(RenderSong(form), form.sampleRate, 192);
    if (mp3.empty()) {
        problem = "the MP3 encoder failed";
        return false;
    }
    files.push_back({"TRK-KAPLO.mp3", std::move(mp3)});
    return true;
}

bool MakeTimelineFile(const std::string& timelineText, std::vector<GeneratedFile>& files, std::string& problem)
{
    const TimelineResult result = CompileTimeline(timelineText);
    if (!result.Ok()) {
        problem = "timeline " + result.error;
        return false;
    }
    files.push_back({"actions.bin", EncodeMarks(result.marks)});
    return true;
}
