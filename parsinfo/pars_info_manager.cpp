#include "parsinfo/pars_info_manager.h"

#include <cstdlib>
#include <string_view>

#include "common/file_checks.h"
#include "common/platform.h"
#include "common/user_folders.h"
#include "parsinfo/par_info.h"
#include "parsinfo/resource.h"

namespace kelmar {

namespace fs = std::filesystem;

const std::array<std::uint8_t, 20> TParsInfoManager::kScrambleKey = {
    0x4B, 0x37, 0x34, 0x30, 0x9E, 0x21, 0x5A, 0xC3, 0x17, 0x88,
    0x6D, 0xF1, 0x02, 0xB4, 0x59, 0x3E, 0xA7, 0x10, 0xD6, 0x65};

std::string TParsInfoManager::Scramble(std::string bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(bytes[i] ^ kScrambleKey[i % kScrambleKey.size()]);
  return bytes;
}

namespace {

fs::path ProgramFolder() {
  return platform::ProgramFile().parent_path();
}

}  // namespace

fs::path TParsInfoManager::InstalledDatabasePath() {
  const fs::path dir = ProgramFolder();
  if (dir.empty()) return {};
  // <prefix>/bin/program ships <prefix>/share/kelmar740/ParsInfo.xml.
  const fs::path shipped = dir.parent_path() / "share" / "kelmar740" / kFileName;
  std::error_code ec;
  return fs::is_regular_file(shipped, ec) ? shipped : fs::path();
}

fs::path TParsInfoManager::DefaultDatabasePath() {
  const fs::path exeDir = ProgramFolder();
  // An installed program never writes into its folder, which belongs to the
  // system even when root runs it; a program run from its build folder keeps
  // its database beside it.
  if (!exeDir.empty() && InstalledDatabasePath().empty() && platform::CanWriteInFolder(exeDir))
    return exeDir / kFileName;
  return UserDataFolder() / kFileName;
}

bool TParsInfoManager::IsUsableDatabase(pugi::xml_document& doc) {
  const pugi::xml_node root = doc.document_element();
  // A code that is not a number makes the document damaged: the other database is used.
  return std::string_view(root.name()) == "DATA" && root.child("PARS") &&
         !TParsInfoWrapper(&doc).FirstBadCode();
}

bool TParsInfoManager::ParseDatabase(std::string bytes, pugi::xml_document& doc) {
  if (bytes.compare(0, 5, "<?xml") != 0) bytes = Scramble(std::move(bytes));
  if (!doc.load_buffer(bytes.data(), bytes.size())) return false;
  return IsUsableDatabase(doc);
}

bool TParsInfoManager::LoadDatabaseFile(const fs::path& file, pugi::xml_document& doc) {
  // A file past the size any database has (left by an earlier hostile
  // update) is not read: the compiled-in database serves instead.
  std::string bytes, error;
  if (!ReadRegularFile(file, TUpdateManager::kMaxUnpacked, bytes, error)) return false;
  return ParseDatabase(std::move(bytes), doc);
}

TParsInfoManager::TParsInfoManager(IDispatcher& ui, TOnUpdateParsInfoEvent onUpdate,
                                   fs::path externalFile, bool delayedLoad, TCheckDateStore store,
                                   std::string updateUrl)
    : ui_(ui),
      onUpdate_(std::move(onUpdate)),
      path_(externalFile.empty() ? DefaultDatabasePath() : std::move(externalFile)),
      store_(std::move(store)),
      url_(std::move(updateUrl)) {
  if (!delayedLoad) Reload(false);
}

void TParsInfoManager::Reload(bool afterDownload) {
  wasAnyUpdate_ = true;
  pugi::xml_document file, resource;
  const bool haveFile = LoadDatabaseFile(path_, file);
  const auto fileDate = haveFile ? TParsInfoWrapper(&file).BuildDate() : std::nullopt;
  const bool haveResource = LoadXmlResource(kParsInfoResource, resource);
  auto resourceDate = haveResource ? TParsInfoWrapper(&resource).BuildDate() : std::nullopt;
  // The database an installation ships stands in for the compiled-in one
  // when it is newer.
  if (const fs::path shipped = InstalledDatabasePath(); !shipped.empty()) {
    pugi::xml_document installed;
    const auto installedDate =
        LoadDatabaseFile(shipped, installed) ? TParsInfoWrapper(&installed).BuildDate() : std::nullopt;
    if (installedDate && (!resourceDate || *installedDate > *resourceDate)) {
      resource.reset(installed);
      resourceDate = installedDate;
    }
  }

  doc_.reset();
  if (!fileDate && !resourceDate) {
    auto decl = doc_.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    doc_.append_child("DATA");
    curDate_.reset();
  } else {
    // The file wins on equal dates: it is what the update service delivered.
    const bool useResource = resourceDate && (!fileDate || *resourceDate > *fileDate);
    doc_.reset(useResource ? resource : file);
    curDate_ = useResource ? resourceDate : fileDate;
  }
  if (onUpdate_) onUpdate_(*this, doc_, afterDownload);
}

TUpdateManager& TParsInfoManager::UpdateManager() {
  if (!updates_) {
    // The reference date is taken once, at creation.
    updates_ = std::make_unique<TUpdateManager>(ui_, 1, url_, curDate_, store_);
    updates_->OnCheckDone = [this](int, const std::string&, bool& success, int result,
                                   const std::string* data) {
      if (onCheckDone_) {
        onCheckDone_(1, url_, success, result, data);
        return;
      }
      OnCheckDone(success, result, data);
    };
  }
  return *updates_;
}

void TParsInfoManager::SetOnCheckDone(TCheckUpdateEvent handler) { onCheckDone_ = std::move(handler); }

void TParsInfoManager::EnableAutoUpdate() { UpdateManager().Start(); }
void TParsInfoManager::CheckForUpdates() { UpdateManager().Check(); }

namespace {

std::size_t ParCount(const pugi::xml_document& doc) {
  std::size_t n = 0;
  for ([[maybe_unused]] const pugi::xml_node par : doc.document_element().child("PARS").children("PAR")) ++n;
  return n;
}

// Build dates are local times of the maker's machine, server dates are
// instants: a day of room keeps time zones from refusing a good archive.
constexpr std::chrono::hours kDateSlack{24};

}  // namespace

std::string TParsInfoManager::UpdateRefusal(const std::string& bytes, std::size_t currentCount,
                                            std::optional<std::chrono::system_clock::time_point> serverDate,
                                            std::chrono::system_clock::time_point now) {
  const std::string rejected = "Обновление базы параметров отклонено: ";
  pugi::xml_document doc;
  if (!ParseDatabase(bytes, doc)) return std::string("Файл ") + kFileName + " повреждён";
  const std::size_t count = ParCount(doc);
  if (count == 0) return rejected + "в ней нет параметров";
  // A genuine update adds and mends; it never drops most of the list.
  if (count < currentCount / 2)
    return rejected + "в ней " + std::to_string(count) + " параметров вместо " + std::to_string(currentCount);
  const std::optional<TorxDateTime> built = TParsInfoWrapper(&doc).BuildDate();
  if (!built) return rejected + "не указана дата сборки";
  // A date in the future would block every later genuine update.
  const auto when = ToTimePoint(*built);
  if (serverDate && when > *serverDate + kDateSlack) return rejected + "дата сборки позже даты архива";
  if (when > now + kDateSlack) return rejected + "дата сборки ещё не наступила";
  return {};
}

bool TParsInfoManager::UnPackAndSave(const std::string& data, TDataType type, fs::path& fileName,
                                     std::string* error) {
  fileName = path_;
  const std::size_t current = ParCount(doc_);
  const auto serverDate = updates_ ? updates_->HandedServerDate() : std::nullopt;
  std::string why;
  // Only a database this program can use, and no hostile one, may replace the file it has.
  const bool saved = TUpdateManager::UnpackAndSave(data, fileName, type, &why, [&](const std::string& bytes) {
    return UpdateRefusal(bytes, current, serverDate, std::chrono::system_clock::now());
  });
  lastUpdateError_ = saved ? std::string() : why;
  if (error) *error = why;
  return saved;
}

void TParsInfoManager::OnCheckDone(bool& success, int result, const std::string* data) {
  if (result == updDownloaded && data) {
    fs::path unused;
    success = UnPackAndSave(*data, dtZip, unused);
    if (!success && onRefused_) onRefused_(lastUpdateError_);
  } else {
    success = !wasAnyUpdate_;
  }
  if (success) Reload(result == updDownloaded);
}

}  // namespace kelmar
