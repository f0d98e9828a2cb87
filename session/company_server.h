// The company's server: the PostgreSQL database every technician's journal
// and snapshots are pushed to. The address the user gives is checked before
// anything connects: no password in it (it would end up in a log, the shell's
// history or the settings), and a server on another machine only with a
// verified certificate. The front ends never see libpq.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelmar {

// A checked address: the connection's keywords and values, with bounded
// waits added, and the names a message may show (host and database only).
struct TCompanyTarget {
  std::vector<std::pair<std::string, std::string>> params;
  std::string host, database;
};

// The address as a libpq connection string or URI; nullopt and the reason in
// the system's words when it is refused.
std::optional<TCompanyTarget> CheckCompanyServer(const std::string& address, std::string& why);

// "Сервер компании localhost, база company: <reason>".
std::string CompanyServerText(const TCompanyTarget& target, const std::string& reason);

// Where a password comes from, told when one is missing or refused.
inline constexpr const char* kCompanyPasswordSources =
    "пароль берётся из ~/.pgpass (права 0600), PGPASSFILE, файла служб PostgreSQL или PGPASSWORD";

}  // namespace kelmar
