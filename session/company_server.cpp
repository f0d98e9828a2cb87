/*
 * Checks a company-server address before anything connects. libpq parses it into keyword and value
 * pairs, and a password among them refuses it. The host and sslmode come from the address, then
 * from PGHOST and PGSSLMODE, with "prefer" as the last sslmode fallback. A host on another machine
 * must ask for verify-full. Bounded waits are added only where the address does not set them, and
 * the program's application_name follows. The target keeps the host and database for the messages
 * CompanyServerText builds.
 */
#include "session/company_server.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace kelmar {

namespace {

// Waits libpq would otherwise leave unbounded (seconds, milliseconds for the
// TCP time-out): a forecourt's network may vanish mid-call.
constexpr std::pair<const char*, const char*> kBounds[] = {
    {"connect_timeout", "10"},   {"keepalives", "1"},        {"keepalives_idle", "10"},
    {"keepalives_interval", "5"}, {"keepalives_count", "3"}, {"tcp_user_timeout", "30000"},
};

// An unset variable reads as empty, so callers chain their fallbacks with empty().
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A host on this machine: the default socket, a socket folder, the loopback.
bool LocalHost(const std::string& host) {
  if (host.empty() || host[0] == '/' || host[0] == '@') return true;
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Empty pieces are kept: "a,,b" gives "a", "", "b", and "" gives one empty piece, which LocalHost
// treats as local.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  for (;;) {
    const auto comma = list.find(',', start);
    out.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

int SslRank(const std::string& mode) {
  static const char* kModes[] = {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};
  for (int i = 0; i < 6; ++i)
    if (mode == kModes[i]) return i;
  // An unknown mode ranks -1, so a misspelt mode on a remote host is refused like a weak one.
  return -1;
}

}  // namespace

std::optional<TCompanyTarget> CheckCompanyServer(const std::string& address, std::string& why) {
  if (address.empty()) {
    why = "не указан сервер компании: --to или --from АДРЕС (postgresql://сервер/база?sslmode=verify-full)";
    return std::nullopt;
  }
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfoParse(address.c_str(), &error),
                                                                         PQconninfoFree);
  // libpq's message is freed unread; the reason given below is the program's own.
  if (error) PQfreemem(error);  // libpq's own words; ours below
  if (!options) {
    why = "адрес сервера компании не разобран: ожидается postgresql://сервер/база или строка host=... dbname=...";
    return std::nullopt;
  }
  TCompanyTarget t;
  std::string host, hostaddr, sslmode;
  // The option array ends at a null keyword. Options without a value are skipped, so params holds
  // only what the address set.
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
    if (!o->val) continue;
    const std::string key = o->keyword, value = o->val;
    // Refused rather than dropped, so the password never stays in an address that is passed on.
    if (key == "password") {
      why = std::string("пароль в адресе сервера компании не допускается: ") + kCompanyPasswordSources;
      return std::nullopt;
    }
    if (key == "host") host = value;
    if (key == "hostaddr") hostaddr = value;
    if (key == "dbname") t.database = value;
    if (key == "sslmode") sslmode = value;
    t.params.emplace_back(key, value);
  }
  // PGHOST is used only when neither host nor hostaddr was given.
  if (host.empty() && hostaddr.empty()) host = Env("PGHOST");
  if (sslmode.empty()) sslmode = Env("PGSSLMODE");
  if (sslmode.empty()) sslmode = "prefer";
  bool local = true;
  for (const std::string& h : Split(host)) local = local && LocalHost(h);
  if (!hostaddr.empty())
    for (const std::string& h : Split(hostaddr)) local = local && LocalHost(h);
  // The host a message shows: host, else hostaddr, else "localhost".
  t.host = host.empty() ? (hostaddr.empty() ? "localhost" : hostaddr) : host;
  if (t.database.empty()) t.database = Env("PGDATABASE");
  // For example, a remote host with sslmode=require ranks 3, below verify-full's 5, and is
  // refused.
  if (!local && SslRank(sslmode) < SslRank("verify-full")) {
    why = "сервер компании " + t.host + " на другой машине: нужен sslmode=verify-full (проверка сертификата и имени сервера)";
    return std::nullopt;
  }
  // A bound the address sets itself is kept; the default is added only when its keyword is absent.
  for (const auto& bound : kBounds) {
    const bool given =
        std::any_of(t.params.begin(), t.params.end(), [&](const auto& p) { return p.first == bound.first; });
    if (!given) t.params.emplace_back(bound.first, bound.second);
  }
  t.params.emplace_back("application_name", "kelmar740");
  return t;
}

std::string CompanyServerText(const TCompanyTarget& t, const std::string& reason) {
  return "Сервер компании " + t.host + (t.database.empty() ? "" : ", база " + t.database) + ": " + reason;
}

}  // namespace kelmar
