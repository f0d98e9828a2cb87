// The one JSON schema of every command of kelmar740-cli is the README's table:
// these read it and check a document against it.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace kelmar::testing {

// The one JSON schema of every command, as the README's table gives it: the
// type(s) each field name may have. A field not listed there, or of another
// type, fails: the same name must mean the same thing in every command, and
// the README must say what the programs print.
inline std::map<std::string, std::vector<nlohmann::json::value_t>> ReadmeSchema(std::string& problem) {
  using V = nlohmann::json::value_t;
  std::map<std::string, std::vector<V>> schema;
  std::ifstream readme(std::string(KELMAR_TEST_SOURCE_DIR) + "/../README.md");
  std::string line;
  bool inTable = false;
  while (std::getline(readme, line)) {
    if (line.rfind("### JSON output", 0) == 0) inTable = true;
    else if (inTable && line.rfind("#", 0) == 0) break;
    if (!inTable || line.rfind("| `", 0) != 0) continue;
    const std::size_t typeStart = line.find(" | ", 2);
    const std::size_t typeEnd = typeStart == std::string::npos ? typeStart : line.find(" |", typeStart + 3);
    if (typeEnd == std::string::npos) {
      problem += "row without a type: " + line + "\n";
      continue;
    }
    std::string type = line.substr(typeStart + 3, typeEnd - typeStart - 3);
    std::vector<V> types;
    if (const std::size_t orNull = type.find(" or null"); orNull != std::string::npos) {
      types.push_back(V::null);
      type.erase(orNull);
    }
    if (type == "text") types.push_back(V::string);
    else if (type == "number") types.insert(types.end(), {V::number_integer, V::number_unsigned, V::number_float});
    else if (type == "boolean") types.push_back(V::boolean);
    else if (type == "array") types.push_back(V::array);
    else if (type == "object") types.push_back(V::object);
    else problem += "unknown type \"" + type + "\": " + line + "\n";
    const std::string fields = line.substr(2, typeStart - 2);
    for (std::size_t at = fields.find('`'); at != std::string::npos; at = fields.find('`', at)) {
      const std::size_t close = fields.find('`', at + 1);
      if (close == std::string::npos) break;
      const std::string name = fields.substr(at + 1, close - at - 1);
      if (!schema.emplace(name, types).second) problem += "field listed twice: " + name + "\n";
      at = close + 1;
    }
  }
  if (schema.empty()) problem += "no JSON table in the README\n";
  return schema;
}

inline const std::map<std::string, std::vector<nlohmann::json::value_t>>& Schema() {
  static std::string problem;
  static const auto schema = ReadmeSchema(problem);
  EXPECT_TRUE(problem.empty()) << problem;
  return schema;
}

inline void CheckAgainstSchema(const nlohmann::json& j, const std::string& where, bool underErrors = false) {
  if (j.is_array()) {
    for (const auto& item : j) CheckAgainstSchema(item, where);
    return;
  }
  if (!j.is_object()) return;
  for (const auto& [key, value] : j.items()) {
    if (underErrors) {  // "errors" maps field names to texts
      EXPECT_TRUE(Schema().count(key)) << where << ": errors." << key;
      EXPECT_TRUE(value.is_string()) << where << ": errors." << key;
      continue;
    }
    const auto it = Schema().find(key);
    if (it == Schema().end()) {
      ADD_FAILURE() << where << ": field \"" << key << "\" is not in the schema";
      continue;
    }
    EXPECT_NE(std::find(it->second.begin(), it->second.end(), value.type()), it->second.end())
        << where << ": field \"" << key << "\" has type " << value.type_name();
    CheckAgainstSchema(value, where, key == "errors");
  }
}

}  // namespace kelmar::testing
