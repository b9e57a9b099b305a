#pragma once
// Where a user's own data goes: $XDG_DATA_HOME/kaplo, or ~/.local/share/kaplo when it is unset
// (or not an absolute path, as the base directory rules want).
#include <string>

// The folder (not made here); "" when neither XDG_DATA_HOME nor HOME says where it is.
std::string UserDataFolder();
