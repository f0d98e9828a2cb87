// kelmar740-cli's results: plain text, or with --json one JSON document on
// stdout. The field names and types are one schema for every command (see
// the README): numbers as numbers, texts as texts, errors as
// {"error": "...", "code": N}.
#pragma once

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <string>

#include "apps/cli/cli_options.h"

namespace kelmar::cli {

// The version of the JSON schema the README gives; every document carries it as "schema".
inline constexpr int kJsonSchemaVersion = 3;

void PrintJson(std::ostream& out, const nlohmann::json& doc);

// A result without data of its own: the confirmation text, or with --json
// {"message": text} plus the given fields.
void PrintMessage(const TCliOptions& o, std::ostream& out, const std::string& text,
                  nlohmann::json fields = nlohmann::json::object());

// The error document of a failed command: its text (the lines the command
// wrote to stderr) and its exit code.
nlohmann::json ErrorJson(const std::string& text, int exitCode);

// A device ID as recorded in an image: a number, or null when it is missing
// or not a number.
// A whole number written as text, as a number; null for any other text.
nlohmann::json NumberJson(const std::string& text);
nlohmann::json IdJson(const std::string& recorded);

}  // namespace kelmar::cli
