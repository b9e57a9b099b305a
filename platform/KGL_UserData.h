#pragma once
// Where a user's own files go: the data ($XDG_DATA_HOME/kaplo, or ~/.local/share/kaplo) and the
// cache ($XDG_CACHE_HOME/kaplo, or ~/.cache/kaplo), the home's folder when the variable is unset
// (or not an absolute path, as the base directory rules want).
#include <string>

// The folders (not made here); "" when neither the variable nor HOME says where it is.
std::string UserDataFolder();
std::string UserCacheFolder();
