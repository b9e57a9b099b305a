/*
 * Brings a 3D file, a picture or a folder of pictures into a production as K3D and K2D files. The
 * three imports follow one path: settle the target, read the source, build the new file's bytes in
 * memory, then hand them with an ImportEntry to WriteAndRecord, which does the writing. The report
 * is cleared at the start and filled only after that write succeeds, so a false return comes with
 * an empty report and a problem text. The entry's options hold what a repeat of the import needs
 * beyond the source path.
 */
#include "import/KGL_Import.h"

#include "common/KGL_File.h"
#include "common/KGL_RecordArray.h"
#include "import/KGL_ImportRecord.h"
#include "import/KGL_ImportTargets.h"
#include "import/KGL_PictureK2D.h"
#include "import/KGL_SceneK3D.h"
#include "platform/KGL_AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
// The record keeps this path, so it must mean the same from another working directory. The tidying
// works on the text alone: run in /home/a, "../b/x.png" becomes /home/b/x.png. If the absolute
// path cannot be worked out, the path stays as given.
std::string AbsolutePath(const std::string& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// The read's result is ignored, so a file that is not there yet, such as the record before a first
// import, is no failure here.
std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    ReadWholeFile(path.c_str(), bytes);
    return bytes;
}

std::string Plural(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The file, then its line in the record; the record is only touched once the file is whole.
bool WriteAndRecord(const std::string& production, const std::string& target, const std::vector<uint8_t>& bytes,
                    const ImportEntry& entry, std::string& problem)
{
    const std::string recordPath = (fs::path(production) / ImportRecordPath()).string();
    const std::vector<uint8_t> current = FileBytes(recordPath);
    std::string text;
    // The new record text is built before anything is written, so a record that RecordImport
    // refuses stops the import with the target still untouched.
    if (!RecordImport(std::string(current.begin(), current.end()), entry, text, problem))
        return false;
    if (!WriteFileAtomically((fs::path(production) / target).string(), bytes, problem))
        return false;
    return WriteFileAtomically(recordPath, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                               problem);
}

bool IsPictureFile(const fs::path& path)
{
    std::string ext = path.extension().string();
    // tolower is defined only for unsigned char values and EOF, hence the lambda's parameter type:
    // where char is signed, a byte above 127 in a name would otherwise arrive negative.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}
} // namespace

bool ImportScene(const std::string& production, const std::string& source, const std::string& slot,
                 const SceneSampling& sampling, ImportReport& report, std::string& problem)
{
    report = {};
    const char* target = SceneSlotPath(slot);
    if (!target)
        return Fail(problem, "no scene slot \"" + slot + "\" (drim, day, sad or stun)");
    // The scale test is a negated comparison so that NaN is refused too; "scale <= 0.0" would let
    // it through.
    if (sampling.fps < 1 || sampling.fps > 1000 || !(sampling.scale > 0.0))
        return Fail(problem, "--fps takes 1 to 1000 frames a second and --scale a number above 0");
    SourceScene scene;
    std::string why;
    if (!ReadSourceScene(source, sampling, scene, why))
        return Fail(problem, source + ": " + why);
    std::vector<uint8_t> bytes;
    SceneNotes notes;
    if (!SceneToK3D(scene, bytes, notes, why))
        return Fail(problem, source + ": " + why);
    // ImportAgain looks these options up by the same names, so renaming one here would make a
    // repeat use the default sampling or an empty slot name.
    ImportEntry entry{target, "scene", AbsolutePath(source)};
    entry.options.Set("slot", JsonNode::String(slot));
    entry.options.Set("fps", JsonNode::Integer(sampling.fps));
    entry.options.Set("scale", JsonNode::Number(sampling.scale));
    if (!WriteAndRecord(production, target, bytes, entry, problem))
        return false;
    report.written = target;
    // lastFrame counts from 0, so a scene whose last frame is 99 is reported as 100 frames.
    report.what = Plural(scene.meshes.size(), "object", "objects") + ", " +
                  Plural(scene.materials.size(), "material", "materials") + ", " +
                  Plural(scene.cameras.size(), "camera", "cameras") + ", " +
                  Plural(scene.lights.size(), "light", "lights") + ", " +
                  Plural(size_t(scene.lastFrame) + 1, "frame", "frames") + " at " + std::to_string(sampling.fps) +
                  " a second";
    // Parts can be lost both in reading the source and in converting it to K3D; the reader's
    // losses are listed first.
    report.dropped = scene.dropped;
    report.dropped.insert(report.dropped.end(), notes.dropped.begin(), notes.dropped.end());
    report.changed = notes.changed;
    return true;
}

bool ImportPicture(const std::string& production, const std::string& source, const std::string& name,
                   ImportReport& report, std::string& problem)
{
    report = {};
    const PictureTarget* target = FindPictureTarget(name);
    if (!target)
        return Fail(problem, "no picture \"" + name + "\" (load, logo_h, logo_d, over, over2, over3 or over4)");
    RgbPicture picture;
    if (!ReadPictureFile(source, picture, problem))
        return false;
    std::vector<uint8_t> bytes;
    // The target's present contents are an input of the conversion, so they are read before
    // WriteAndRecord replaces the file.
    const std::vector<uint8_t> current = FileBytes((fs::path(production) / target->path).string());
    // The source's name is put in front only here, because ReadPictureFile already names the path
    // in its own problem text.
    if (!PictureToK2D(picture, fs::path(source).stem().string(), *target, current, bytes, problem))
        return Fail(problem, source + ": " + problem);
    ImportEntry entry{target->path, "picture", AbsolutePath(source)};
    entry.options.Set("picture", JsonNode::String(name));
    if (!WriteAndRecord(production, target->path, bytes, entry, problem))
        return false;
    report.written = target->path;
    report.what = Plural(size_t(target->pieces), "picture", "pictures") + " from a " + std::to_string(picture.width) +
                  "x" + std::to_string(picture.height) + " picture";
    return true;
}

bool ImportSprites(const std::string& production, const std::string& folder, ImportReport& report,
                   std::string& problem)
{
    report = {};
    std::error_code error;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file() && IsPictureFile(entry.path()))
            files.push_back(entry.path());
    // A folder that cannot be opened gives an end iterator and no files, so only this check tells
    // it from a folder without pictures.
    if (error)
        return Fail(problem, folder + ": cannot be listed");
    // A directory is listed in no fixed order, and the order decides which sprite comes last, the
    // one the report names as drawn. Names compare by character code, so "B.png" sorts before
    // "a.png".
    std::sort(files.begin(), files.end());
    std::vector<RgbPicture> pictures;
    std::vector<std::string> labels;
    for (const fs::path& file : files) {
        RgbPicture p;
        if (!ReadPictureFile(file.string(), p, problem))
            return false;
        pictures.push_back(std::move(p));
        labels.push_back(file.stem().string());
    }
    std::vector<uint8_t> bytes;
    if (!SpritesToK2D(pictures, labels, bytes, problem))
        return Fail(problem, folder + ": " + problem);
    ImportEntry entry{SpritesPath(), "sprites", AbsolutePath(folder)};
    JsonNode names = JsonNode::Array();
    for (const std::string& label : labels)
        names.items.push_back(JsonNode::String(label));
    entry.options.Set("pictures", names);
    if (!WriteAndRecord(production, SpritesPath(), bytes, entry, problem))
        return false;
    report.written = SpritesPath();
    report.what = Plural(pictures.size(), "sprite", "sprites") + " of 32x32 (the particles draw with the last, \"" +
                  labels.back() + "\")";
    return true;
}
