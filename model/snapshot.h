// A snapshot: what the device holds (configuration and every parameter),
// read into a document of its own and saved as a signed image before a write
// that overwrites it, so the technician can always go back. Snapshots of one
// device live in one folder; the newest ones are kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/err_code.h"

namespace kelmar {

inline constexpr int kSnapshotsKept = 100;
inline constexpr int kMaxSnapshotsKept = 10000;

// The number of snapshots kept per device as the user set it: one outside
// 1…kMaxSnapshotsKept gives the default.
int SnapshotsKeptFrom(std::int64_t stored);

// <user data>/snapshots/<kind>-<ID>; the demo device's apart, "demo-<kind>-<ID>".
std::filesystem::path SnapshotFolder(const std::string& kind, std::int64_t id, bool demo = false);
// A new file in the folder named by the time, "2026-12-13_10-15-02.dev"; a
// name already taken gets "-2", "-3" ...
std::filesystem::path NewSnapshotFile(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);
// Removes the oldest snapshots of the folder beyond the newest `keep`; a
// file `held` says must stay (not yet on the company's server) stays.
void PruneSnapshots(const std::filesystem::path& folder, int keep,
                    const std::function<bool(const std::filesystem::path&)>& held = {});

// "Не удалось сохранить снимок устройства: <why>".
std::string SnapshotFailureText(const std::string& why);

}  // namespace kelmar
