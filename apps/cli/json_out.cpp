/*
 * Writes command results as plain text or as one JSON document indented by two spaces. Object
 * documents gain a "schema" field, messages gain a "message" field, and errors keep their text
 * without trailing line breaks.
 */
#include "apps/cli/json_out.h"

#include <charconv>
#include <ostream>

namespace kelmar::cli {

void PrintJson(std::ostream& out, const nlohmann::json& doc) {
  // Only an object can carry the schema field, so any other value prints unchanged.
  if (!doc.is_object()) {
    out << doc.dump(2) << "\n";
    return;
  }
  // Every document names the version of the one schema its fields follow.
  nlohmann::json versioned = doc;
  versioned["schema"] = kJsonSchemaVersion;
  out << versioned.dump(2) << "\n";
}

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

nlohmann::json NumberJson(const std::string& text) {
  std::int64_t n = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // A partial parse yields null: "12ab" stops at 'a', and text beyond the int64 range fails the
  // same way.
  if (text.empty() || ec != std::errc() || p != text.data() + text.size()) return nullptr;
  return n;
}

nlohmann::json IdJson(const std::string& recorded) { return NumberJson(recorded); }

}  // namespace kelmar::cli
