// Where the program keeps the user's own data: the parameter database when
// installed, the journal of changes, the snapshots taken before overwrites.
#pragma once

#include <filesystem>

namespace kelmar {

// $XDG_DATA_HOME/Orvex/Kelmar740 (~/.local/share/Orvex/Kelmar740 without it).
std::filesystem::path UserDataFolder();

}  // namespace kelmar
