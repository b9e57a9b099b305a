#pragma once
// An import done again as the record (escena/imports.json) keeps it: the same source into the
// same target with the same options, for a source that changed since.
#include "import/KGL_Import.h"
#include "import/KGL_ImportRecord.h"

#include <string>

// Imports the entry's source again into the production in folder `production`; false with one
// line saying why, and the target left as it was, when the source does not import.
bool ImportAgain(const std::string& production, const ImportEntry& entry, ImportReport& report, std::string& problem);
