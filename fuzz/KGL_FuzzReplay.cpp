// The replay program of a fuzz target, for builds without libFuzzer: every file
// named on the command line, and every regular file of every directory named,
// goes through the target once, in name order. A fault shows as a crash (or a
// sanitizer report in a sanitized build); a clean pass exits 0.
#include "fuzz/KGL_FuzzTarget.h"

#include "common/KGL_File.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {
bool CollectInputs(const char* argument, std::vector<fs::path>& inputs)
{
    std::error_code error;
    fs::path path(argument);
    if (fs::is_directory(path, error)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(path, error))
            if (entry.is_regular_file())
                inputs.push_back(entry.path());
        return !error;
    }
    if (fs::is_regular_file(path, error)) {
        inputs.push_back(path);
        return true;
    }
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE|DIR...\n", argv[0]);
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!CollectInputs(argv[i], inputs)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& input : inputs) {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(input.c_str(), bytes)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], input.c_str());
            return 1;
        }
        std::fprintf(stderr, "--- %s (%zu bytes)\n", input.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%s: %zu inputs replayed\n", argv[0], inputs.size());
    return 0;
}
