#!/usr/bin/env bash
# usage: lint.sh BUILD_DIR [JOBS]
# The product's own code (not tools/ or tests/) through clang with the warnings that catch
# shadowed names and silent narrowing, every warning an error. Reads the compile commands
# of the configured BUILD_DIR and only checks syntax, so it runs beside that build.
set -euo pipefail
build=$1
jobs=${2:-$(nproc)}
root=$(cd "$(dirname "$0")/.." && pwd)
commands="$build/compile_commands.json"
[ -f "$commands" ] || { echo "lint: $commands is missing; configure the build first" >&2; exit 2; }
command -v clang++ >/dev/null || { echo "lint: clang++ is not installed (scripts/install-deps.sh)" >&2; exit 2; }

folders="analysis app authoring common engine export import object3d particles pic2d platform run scene3d studio"
python3 - "$commands" "$root" $folders <<'PY' | xargs -0 -n 1 -P "$jobs" bash -c 'eval "$0"'
import json, os, shlex, sys
commands, root, folders = sys.argv[1], sys.argv[2], sys.argv[3:]
extra = ["-fsyntax-only", "-Wshadow", "-Wconversion", "-Wsign-conversion", "-Werror"]
launchers = ("ccache", "sccache", "distcc", "icecc")
seen = set()
for entry in json.load(open(commands)):
    source = entry["file"]
    relative = source[len(root) + 1:] if source.startswith(root + "/") else ""
    if relative.split("/")[0] not in folders or source in seen:
        continue
    seen.add(source)
    words = shlex.split(entry["command"])
    # The compiler word goes (clang++ takes its place), and so does a launcher before it.
    first = 1
    while first < len(words) and os.path.basename(words[first - 1]) in launchers:
        first += 1
    kept, skip = [], False
    for w in words[first:]:
        if skip:
            skip = False
        elif w == "-o":
            skip = True
        elif w not in ("-c",) and not w.startswith("-fsanitize"):
            kept.append(w)
    line = "cd " + shlex.quote(entry["directory"]) + " && clang++ " + " ".join(shlex.quote(w) for w in kept + extra)
    sys.stdout.write(line + "\0")
PY
echo "lint: clean"
