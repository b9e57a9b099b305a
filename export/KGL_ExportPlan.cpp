/*
 * Writes a segmented export out as a folder of plain-text files, so that a cluster or a person can
 * run its segments and join; nothing is rendered or submitted here. The export is first cut into
 * segments, then the plan folder is checked, and only then is the job folder prepared. The facts
 * the templates need are gathered once into a PlanText, and each template function turns that into
 * the text of one file. A key file in the folder ties it to one export: planning the same export
 * again rewrites the files, while a folder with any other content is refused.
 */
#include "export/KGL_ExportPlan.h"

#include "common/KGL_File.h"
#include "export/KGL_ExportJob.h"
#include "platform/KGL_AtomicFile.h"
#include "run/KGL_ProductionSearch.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Its presence marks a folder as a plan, and its content, the job's key and a newline, says of
// which export.
constexpr const char* kKeyFile = "export-key.txt";

// Each argument is quoted on its own before joining, so the result is one line that a shell splits
// back into the same arguments, even when a path contains spaces.
std::string CommandText(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& arg : args)
        text += (text.empty() ? "" : " ") + ShellQuoted(arg);
    return text;
}

// The segment command without the segment index: the scripts add the index they are given.
std::string CommandWithoutIndex(std::vector<std::string> args)
{
    // Relies on SegmentCommand putting the option and its index last. The cut is by position, not
    // by name, so an option added after them there would be dropped here in their place. The list
    // must hold at least two entries, or the unsigned size wraps around.
    args.resize(args.size() - 2);  // "--segment", "0"
    return CommandText(args);
}

// A failed read is not reported. If nothing was read the text is empty, which can never equal a
// key plus its newline, so PlanFolderUsable refuses the folder instead of overwriting it.
std::string ReadWhole(const fs::path& path)
{
    std::vector<uint8_t> bytes;
    ReadWholeFile(path.c_str(), bytes);
    return std::string(bytes.begin(), bytes.end());
}

// The folder the plan may be written into: missing, empty, or holding this same plan.
bool PlanFolderUsable(const fs::path& dir, const std::string& key, std::string& error)
{
    std::error_code ignored;
    if (!fs::exists(dir, ignored))
        return true;
    // Tested before is_empty, which is also true for a regular file of zero bytes and would let
    // such a file pass as an empty folder.
    if (!fs::is_directory(dir, ignored)) {
        error = "cannot write the plan into " + dir.string() + ": it is not a directory";
        return false;
    }
    if (fs::is_empty(dir, ignored))
        return true;
    if (!fs::exists(dir / kKeyFile, ignored)) {
        error = "cannot write the plan into " + dir.string() + ": it holds other files; give an empty or new folder";
        return false;
    }
    // The newline matches the one WriteExportPlan appends when it writes the key; change both
    // together, or every existing plan is taken for another export's.
    if (ReadWhole(dir / kKeyFile) != key + "\n") {
        error = "cannot write the plan into " + dir.string() + ": it holds the plan of another export (" +
                (dir / kKeyFile).string() + ")";
        return false;
    }
    return true;
}

// The deepest folder holding both paths: what a cluster's workers must see at the same place.
fs::path CommonFolder(const fs::path& a, const fs::path& b)
{
    fs::path common;
    auto i = a.begin();
    auto j = b.begin();
    // Compares whole path components, not characters: /srv/film/data and /srv/film/out give
    // /srv/film, while /srv/ab and /srv/a give /srv. Two absolute paths share at least the root.
    for (; i != a.end() && j != b.end() && *i == *j; ++i, ++j)
        common /= *i;
    return common.empty() ? fs::path("/") : common;
}

// What the templates fill in. The two commands are already quoted for the shell and must not be
// quoted again; the paths are raw, so one used as a word of a shell command needs ShellQuoted
// first. There must be at least one segment, since the array's last index is the count less one.
struct PlanText {
    std::string kaplo, dataDir, outputPath, folder, logs, segmentCommand, joinCommand, shared;
    size_t segments = 0;
    int64_t frames = 0;
    int fps = 25;
};

// With 8 segments the array is 0-7, matching the segment indexes directly. The #SBATCH lines have
// to stay above the exec line, because sbatch stops looking for them at the first command. With
// exec, kaplo replaces the shell, so its exit status becomes the task's, and the join's afterok
// depends on that.
std::string SlurmSegments(const PlanText& p)
{
    return "#!/bin/sh\n"
           "# The segments of " + p.outputPath + ": one task of the array per segment, the array index\n"
           "# naming it. A segment already done (its record matches its file) ends at once, so submitting\n"
           "# again redoes only what is missing or damaged.\n"
           "#SBATCH --job-name=kaplo-segments\n"
           "#SBATCH --array=0-" + std::to_string(p.segments - 1) + "\n"
           "#SBATCH --ntasks=1\n"
           "#SBATCH --cpus-per-task=2\n"
           "#SBATCH --output=" + p.logs + "/segment-%a.out\n"
           "exec " + p.segmentCommand + " --segment \"$SLURM_ARRAY_TASK_ID\"\n";
}

std::string SlurmJoin(const PlanText& p)
{
    return "#!/bin/sh\n"
           "# The join of the segments into " + p.outputPath + "; submitted to wait for the segments (afterok).\n"
           "#SBATCH --job-name=kaplo-join\n"
           "#SBATCH --ntasks=1\n"
           "#SBATCH --cpus-per-task=1\n"
           "#SBATCH --output=" + p.logs + "/join.out\n"
           "exec " + p.joinCommand + "\n";
}

// The script changes to its own folder because it names the two sbatch files relatively, and makes
// the log folder first because Slurm does not create the folder of an output file. With
// --parsable, sbatch may print the job id followed by a cluster name, as in 1234;main; the %%;*
// expansion keeps 1234, which the dependency needs. Since set -e is on, a refused array ends the
// script before the join is submitted.
std::string SubmitSlurm(const PlanText& p)
{
    return "#!/bin/sh\n"
           "# Submits the segments as a job array and the join as a job that starts when all of them succeeded.\n"
           "set -eu\n"
           "cd \"$(dirname \"$0\")\"\n"
           "mkdir -p " + ShellQuoted(p.logs) + "\n"
           "segments=$(sbatch --parsable slurm-segments.sbatch)\n"
           "segments=${segments%%;*}\n"
           "join=$(sbatch --parsable --dependency=afterok:\"$segments\" --kill-on-invalid-dep=yes slurm-join.sbatch)\n"
           "join=${join%%;*}\n"
           "echo \"segments: job $segments (array of " + std::to_string(p.segments) + "); join: job $join\"\n";
}

// Builds both manifests from one template, differing in name, command, completion settings and
// processor request. The names are repeated in the kubectl lines of Readme and must stay the same
// there.
std::string KubernetesJob(const PlanText& p, bool join)
{
    const std::string name = join ? "kaplo-join" : "kaplo-segments";
    std::string command = join ? p.joinCommand : p.segmentCommand + " --segment \"$JOB_COMPLETION_INDEX\"";
    std::string quoted;
    // The command goes into a single-quoted YAML string, where a quote is written twice: 'my film'
    // becomes ''my film''. YAML undoes this, and sh -c receives the command with its own quoting
    // intact.
    for (char c : command)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    std::string text = "apiVersion: batch/v1\n"
                       "kind: Job\n"
                       "metadata:\n"
                       "  name: " + name + "\n"
                       "spec:\n";
    // Indexed mode gives each pod its own number from 0 in JOB_COMPLETION_INDEX, which the command
    // passes as the segment. For 8 segments this asks for 8 completions, all allowed to run at
    // once, with 16 retries shared by the whole job.
    if (!join)
        text += "  completionMode: Indexed\n"
                "  completions: " + std::to_string(p.segments) + "\n"
                "  parallelism: " + std::to_string(p.segments) + "\n"
                "  backoffLimit: " + std::to_string(p.segments * 2) + "\n";
    else
        text += "  backoffLimit: 2\n";
    text += "  template:\n"
            "    spec:\n"
            "      restartPolicy: Never\n"
            "      containers:\n"
            "        - name: kaplo\n"
            "          image: kaplo:latest  # an image with kaplo and ffmpeg installed at the paths below\n"
            "          command: ['sh', '-c', '" + quoted + "']\n"
            "          resources:\n"
            "            requests:\n"
            "              cpu: \"" + std::string(join ? "1" : "2") + "\"\n"
            "          volumeMounts:\n"
            "            - name: shared\n"
            "              mountPath: " + p.shared + "\n"
            "      volumes:\n"
            "        - name: shared\n"
            "          persistentVolumeClaim:\n"
            "            claimName: kaplo-shared  # the shared folder, mounted at the same path as here\n";
    return text;
}

// The one-machine resume command is the join command cut at its last " --join", with --jobs added.
// The search runs from the end so that the same text earlier, in a path for example, is not the
// place of the cut; whatever followed --join would be lost too. The submit script's path is found
// as the parent of the log folder.
std::string Readme(const PlanText& p)
{
    return "# Export job: " + p.outputPath + "\n\n"
           "" + std::to_string(p.segments) + " segments of " + std::to_string(p.frames) + " video frames at " +
           std::to_string(p.fps) + " frames a second, each rendered by one\n"
           "kaplo process into the job folder\n\n"
           "    " + p.folder + "\n\n"
           "then joined into the video by one more process (ffmpeg's concat demuxer with stream\n"
           "copy; the music is encoded once, over the whole range, at the join).\n\n"
           "## What every worker needs\n\n"
           "- kaplo (and ffmpeg on its PATH) at `" + p.kaplo + "`;\n"
           "- the production's folder at `" + p.dataDir + "`;\n"
           "- the output's folder at `" + fs::path(p.outputPath).parent_path().string() + "`, writable.\n\n"
           "These must be the same paths on every machine: a shared folder (NFS or the like)\n"
           "mounted at the same place. Nothing else is copied. If kaplo lives elsewhere on the\n"
           "workers, change its path in the scripts.\n\n"
           "## Files\n\n"
           "- `segments.txt`: the command line of each segment, one a line (line 1 is segment 0);\n"
           "  any of them can be run by hand on any worker.\n"
           "- `join.txt`: the command line of the join.\n"
           "- `slurm-segments.sbatch`: the segments as a Slurm job array (the array index is the segment).\n"
           "- `slurm-join.sbatch`: the join.\n"
           "- `submit-slurm.sh`: submits both, the join with `--dependency=afterok` on the array.\n"
           "- `kubernetes-segments.yaml`, `kubernetes-join.yaml`: the same as an Indexed Job\n"
           "  (the completion index is the segment) and a second Job for the join.\n\n"
           "## Slurm\n\n"
           "Submit:\n\n"
           "    sh " + ShellQuoted((fs::path(p.logs).parent_path() / "submit-slurm.sh").string()) + "\n\n"
           "Watch:\n\n"
           "    squeue --name=kaplo-segments,kaplo-join\n"
           "    sacct --name=kaplo-segments,kaplo-join --format=JobID,State,Elapsed,ExitCode\n"
           "    tail -f " + p.logs + "/segment-0.out   # \"kaplo: segment 0 of N: frame D/T\" each second\n\n"
           "The join's log is `" + p.logs + "/join.out`; the video appears under its name only\n"
           "when whole, and the job folder is removed then. If a segment failed, the join does not\n"
           "start (afterok) and is cancelled; the finished segments stay for the next submission.\n\n"
           "## Resume\n\n"
           "Submit again. Every finished segment has a record beside it in the job folder (its\n"
           "step and frame range, the encoder settings and a checksum of its file); a task whose\n"
           "record matches its file ends at once, so only the missing or damaged segments are\n"
           "rendered again. The same job folder is also resumed on one machine by\n\n"
           "    " + p.joinCommand.substr(0, p.joinCommand.rfind(" --join")) + " --jobs 2\n\n"
           "The join refuses a segment that is missing or does not match its record, with a\n"
           "line naming it. A job folder holding another export's records is refused; remove it\n"
           "to start over.\n\n"
           "## Kubernetes\n\n"
           "Not tested here. Put kaplo and ffmpeg in an image, mount the shared folder at `" + p.shared + "`\n"
           "(the claim `kaplo-shared` in the manifests), then:\n\n"
           "    kubectl apply -f kubernetes-segments.yaml\n"
           "    kubectl wait --for=condition=complete --timeout=24h job/kaplo-segments\n"
           "    kubectl apply -f kubernetes-join.yaml\n\n"
           "To resume, delete the finished Jobs (`kubectl delete job kaplo-segments kaplo-join`) and apply again.\n";
}

// The execute bits are added once the file is in place, and failing to set them is not an error:
// the scripts are started through sh or handed to sbatch, and neither needs the bits.
bool WriteText(const fs::path& path, const std::string& text, bool executable, std::string& error)
{
    if (!WriteFileAtomically(path.string(), text, error))
        return false;
    std::error_code ignored;
    if (executable)
        fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ignored);
    return true;
}
} // namespace

// Returns 0 when the whole plan is written, and 1 after one line on stderr otherwise.
int WriteExportPlan(const DisplayOptions& options, const RunOptions& run, const char* musicPath)
{
    ExportJob job;
    std::string error;
    const fs::path dir(run.exportPlanDir);
    // The order matters: the folder check needs the key that planning fills in, and the job folder
    // is made last so that a refused plan folder leaves no new job folder behind.
    if (!PlanExportJob(options, run, musicPath, job, error) || !PlanFolderUsable(dir, job.key, error) ||
        !PrepareJobFolder(job, error)) {
        std::fprintf(stderr, "kaplo: %s\n", error.c_str());
        return 1;
    }
    std::error_code failed;
    // Creates the plan folder itself too when it is missing.
    fs::create_directories(dir / "logs", failed);
    if (failed) {
        std::fprintf(stderr, "kaplo: cannot write the plan into %s: %s\n", dir.c_str(), failed.message().c_str());
        return 1;
    }
    PlanText p;
    p.kaplo = OwnExecutablePath();
    // The current directory is taken as the production's folder, so the process must already be
    // there when this runs.
    p.dataDir = fs::current_path(failed).string();
    p.outputPath = job.outputPath;
    p.folder = job.folder;
    // Made absolute because the batch scripts and the README use it from other working
    // directories.
    p.logs = (fs::absolute(dir, failed) / "logs").lexically_normal().string();
    p.segments = job.segments.size();
    p.frames = job.frames;
    p.fps = job.fps;
    // Segment 0 serves only as a pattern here; its index is cut off and each script appends its
    // own variable.
    p.segmentCommand = CommandWithoutIndex(SegmentCommand(options, run, job, 0, p.kaplo, p.dataDir));
    p.joinCommand = CommandText(SegmentCommand(options, run, job, -1, p.kaplo, p.dataDir));
    p.shared = CommonFolder(fs::path(p.dataDir), fs::path(job.outputPath).parent_path()).string();
    std::string segments;
    for (const ExportSegment& segment : job.segments)
        segments += CommandText(SegmentCommand(options, run, job, segment.index, p.kaplo, p.dataDir)) + "\n";
    // The chain stops at the first failed write, leaving its reason in error. The key goes last,
    // so in a new folder it appears only after all the other files were written.
    const bool written = WriteText(dir / "segments.txt", segments, false, error) &&
                         WriteText(dir / "join.txt", p.joinCommand + "\n", false, error) &&
                         WriteText(dir / "slurm-segments.sbatch", SlurmSegments(p), true, error) &&
                         WriteText(dir / "slurm-join.sbatch", SlurmJoin(p), true, error) &&
                         WriteText(dir / "submit-slurm.sh", SubmitSlurm(p), true, error) &&
                         WriteText(dir / "kubernetes-segments.yaml", KubernetesJob(p, false), false, error) &&
                         WriteText(dir / "kubernetes-join.yaml", KubernetesJob(p, true), false, error) &&
                         WriteText(dir / "README.md", Readme(p), false, error) &&
                         WriteText(dir / kKeyFile, job.key + "\n", false, error);
    if (!written) {
        std::fprintf(stderr, "kaplo: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "kaplo: wrote the plan of %zu segments into %s; submit it with sh %s/submit-slurm.sh\n",
                 job.segments.size(), dir.c_str(), dir.c_str());
    return 0;
}
