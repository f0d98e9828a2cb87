// TParsInfoManager: chooses the newer of the compiled-in parameter database
// and the downloaded file, hands it to its owner, and takes in updates.
#pragma once

#include <pugixml.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "parsinfo/update_manager.h"

namespace kelmar {

class TParsInfoManager;
// Called with the manager, the chosen document and whether a download preceded.
using TOnUpdateParsInfoEvent =
    std::function<void(TParsInfoManager& sender, pugi::xml_document& doc, bool afterDownload)>;

class TParsInfoManager {
 public:
  static constexpr const char* kFileName = "ParsInfo.xml";
  // The fixed key of the scrambled form of the database file.
  static const std::array<std::uint8_t, 20> kScrambleKey;

  // externalFile empty: "ParsInfo.xml" next to the program (or in the user's
  // data folder when the program's folder cannot be written). Unless
  // delayedLoad, the database is loaded and handed over at once.
  TParsInfoManager(IDispatcher& ui, TOnUpdateParsInfoEvent onUpdate,
                   std::filesystem::path externalFile = {}, bool delayedLoad = false,
                   TCheckDateStore store = {}, std::string updateUrl = KELMAR_UPDATE_URL);

  void EnableAutoUpdate();
  void CheckForUpdates();
  void ForceReloadData() { Reload(true); }
  void Reload(bool afterDownload);
  // Replaces the database file with the one in the data, unless it is
  // refused (error tells why, LastUpdateError keeps it).
  bool UnPackAndSave(const std::string& data, TDataType type, std::filesystem::path& fileName,
                     std::string* error = nullptr);
  // Why the last downloaded archive was refused; empty after one was taken.
  const std::string& LastUpdateError() const { return lastUpdateError_; }

  // Why a downloaded database may not replace the one in use (currentCount
  // parameters): not a database, no parameters or far fewer than now, a
  // build date later than the archive's server date or than tomorrow. Empty
  // when it may.
  static std::string UpdateRefusal(const std::string& bytes, std::size_t currentCount,
                                   std::optional<std::chrono::system_clock::time_point> serverDate,
                                   std::chrono::system_clock::time_point now);

  std::optional<TorxDateTime> CurDate() const { return curDate_; }
  const std::filesystem::path& DatabasePath() const { return path_; }
  // Replaces the completion handler of the update checks.
  void SetOnCheckDone(TCheckUpdateEvent handler);
  // Told, on the UI thread, why a downloaded update was refused; once per
  // archive (a refused archive is not fetched again).
  void SetOnUpdateRefused(std::function<void(const std::string& why)> handler) { onRefused_ = std::move(handler); }

  // A database file, plain or scrambled; false when unreadable or not a
  // usable database.
  static bool LoadDatabaseFile(const std::filesystem::path& file, pugi::xml_document& doc);
  static bool ParseDatabase(std::string bytes, pugi::xml_document& doc);
  // Root "DATA" with "PARS", and every "PAR" code an integer.
  static bool IsUsableDatabase(pugi::xml_document& doc);
  static std::string Scramble(std::string bytes);  // the same XOR both ways
  static std::filesystem::path DefaultDatabasePath();
  // The database an installed program ships (share/kelmar740 beside its bin
  // folder); empty when the program is not installed.
  static std::filesystem::path InstalledDatabasePath();

 private:
  TUpdateManager& UpdateManager();
  void OnCheckDone(bool& success, int result, const std::string* data);

  IDispatcher& ui_;
  TOnUpdateParsInfoEvent onUpdate_;
  std::filesystem::path path_;
  TCheckDateStore store_;
  std::string url_;
  std::optional<TorxDateTime> curDate_;
  bool wasAnyUpdate_ = false;
  pugi::xml_document doc_;
  std::unique_ptr<TUpdateManager> updates_;
  TCheckUpdateEvent onCheckDone_;
  std::string lastUpdateError_;
  std::function<void(const std::string&)> onRefused_;
};

}  // namespace kelmar
