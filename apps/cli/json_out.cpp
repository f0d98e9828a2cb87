#include "apps/cli/json_out.h"

#include <charconv>
#include <ostream>

namespace kelmar::cli {

void PrintJson(std::ostream& out, const nlohmann::json& doc) { out << doc.dump(2) << "\n"; }

void PrintMessage(const TCliOptions& o, std::ostream& out, const std::string& text, nlohmann::json fields) {
  if (!o.json) {
    out << text << "\n";
    return;
  }
  fields["message"] = text;
  PrintJson(out, fields);
}

nlohmann::json ErrorJson(const std::string& text, int exitCode) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return {{"error", t}, {"code", exitCode}};
}

nlohmann::json IdJson(const std::string& recorded) {
  std::int64_t id = 0;
  const auto [p, ec] = std::from_chars(recorded.data(), recorded.data() + recorded.size(), id);
  if (recorded.empty() || ec != std::errc() || p != recorded.data() + recorded.size()) return nullptr;
  return id;
}

}  // namespace kelmar::cli
