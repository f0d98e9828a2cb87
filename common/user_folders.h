// Where the program keeps the user's own data: the parameter database when
// installed, the journal of changes, the snapshots taken before overwrites.
// The journal, the snapshots and the settings describe a customer's
// equipment: their folders are the user's alone (0700), their files too (0600).
#pragma once

#include <filesystem>

namespace kelmar {

// $XDG_DATA_HOME/Orvex/Kelmar740 (~/.local/share/Orvex/Kelmar740 without it).
std::filesystem::path UserDataFolder();

// Creates the folder, and each missing folder above it, readable by the user
// alone (0700); an existing folder dir is made so. False when dir is no folder
// afterwards.
bool MakePrivateFolder(const std::filesystem::path& dir);

// Makes an existing file readable and writable by the user alone (0600);
// false when it cannot be (missing, not the user's).
bool MakePrivateFile(const std::filesystem::path& file);

}  // namespace kelmar
