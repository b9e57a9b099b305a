#pragma once
// Where kaplo finds the production it plays: a folder holding escena/.
#include <string>
#include <vector>

struct ProductionSearch {
    std::string found;                // the folder holding escena/; empty when none does
    std::vector<std::string> looked;  // every folder looked in, in order
};

// --data DIR when given (and only it); otherwise the working directory, then
// <executable's folder>/../production (the build tree), then ../share/kaplo (an installed copy).
ProductionSearch FindProduction(const std::string& dataDir, const std::string& workingDir,
                                const std::string& executable);
// The executable's own path, through /proc/self/exe; empty when it cannot be read.
std::string OwnExecutablePath();
// The one line (no newline) for a search that found nothing: where it looked, and --data.
std::string NoProductionMessage(const ProductionSearch& search);
