/*
 * Lays out the command-line help from the option tables. It produces the general help listing
 * every command, one command's help with its synopsis, arguments and applicable general options,
 * and a typo suggester. CommandHelpText builds on CommandSynopsis and
 * TCommandLineHelp::GeneralFor. NearestWord measures edit distance over Unicode code points, so
 * each Cyrillic letter counts as one character, not as its UTF-8 bytes.
 */
#include "apps/cli/cli_help.h"

#include <algorithm>

#include "common/text_case.h"

namespace kelmar::cli {

namespace {
constexpr const char* kProgram = "kelmar740-cli";
}

std::vector<TOptionHelp> TCommandLineHelp::GeneralFor(const TCommandHelp& c) const {
  std::vector<TOptionHelp> out;
  for (const TOptionHelp& o : general) {
    // A command's help never repeats -h/--help or --version; a command that needs no device gets
    // only --json from the general options.
    if (o.names == "-h, --help" || o.names == "--version") continue;  // the command has its own -h
    if (c.needsDevice || o.names == "--json") out.push_back(o);
  }
  return out;
}

const TCommandHelp* TCommandLineHelp::Command(const std::string& name) const {
  for (const TCommandHelp& c : commands)
    if (c.name == name) return &c;
  // Null for an unknown name.
  return nullptr;
}

std::string CommandSynopsis(const TCommandHelp& c) {
  std::string s = c.name;
  bool optional = false;
  for (const TOptionHelp& o : c.options) {
    if (o.positional || o.names == "-h, --help") continue;
    // A required option shows its last name and value: names "-p, --port" with value "PORT" give "
    // --port PORT"; a name with no space is kept whole, since npos plus one wraps to zero.
    if (o.required) s += " " + o.names.substr(o.names.rfind(' ') + 1) + (o.value.empty() ? "" : " " + o.value);
    else optional = true;
  }
  // All optional options collapse into one [ПАРАМЕТРЫ] marker; positionals follow, with "..." when
  // repeatable and brackets when optional.
  if (optional) s += " [ПАРАМЕТРЫ]";
  for (const TOptionHelp& o : c.options) {
    if (!o.positional) continue;
    const std::string name = o.names + (o.many ? "..." : "");
    s += " " + (o.required ? name : "[" + name + "]");
  }
  return s;
}

std::string GeneralHelpText(const TCommandLineHelp& h) {
  std::string out = h.summary + "\nИспользование: " + kProgram + " [ОБЩИЕ ПАРАМЕТРЫ] КОМАНДА [АРГУМЕНТЫ]\n\n";
  out += "Общие параметры:\n" + HelpColumns(h.general) + "\n";
  std::vector<TOptionHelp> commands;
  // Commands reuse the option row type, so HelpColumns aligns them like options.
  for (const TCommandHelp& c : h.commands) commands.push_back({c.name, "", c.text});
  out += "Команды:\n" + HelpColumns(commands) + "\n";
  out += h.exitCodes + "\nСправка по команде: " + kProgram + " КОМАНДА --help\n";
  return out;
}

std::string CommandHelpText(const TCommandLineHelp& h, const TCommandHelp& c) {
  std::string out = std::string(kProgram) + " " + c.name + " - " + c.text + "\n";
  out += "Использование: " + std::string(kProgram) + " [ОБЩИЕ ПАРАМЕТРЫ] " + CommandSynopsis(c) + "\n";
  std::vector<TOptionHelp> arguments, options;
  for (const TOptionHelp& o : c.options) (o.positional ? arguments : options).push_back(o);
  if (!arguments.empty()) out += "\nАргументы:\n" + HelpColumns(arguments);
  out += "\nПараметры:\n" + HelpColumns(options);
  out += "\nОбщие параметры:\n" + HelpColumns(h.GeneralFor(c));
  return out;
}

std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates) {
  const std::u32string w = Utf8ToCodePoints(word);
  // Edits between two words, a swap of neighbours counting as one.
  auto distance = [](const std::u32string& a, const std::u32string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
      for (std::size_t j = 1; j <= b.size(); ++j) {
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
          d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    return d[a.size()][b.size()];
  };
  std::string best;
  // The bound is exclusive: words of up to four code points accept distance 1 at most, longer ones
  // 2.
  std::size_t bestDistance = w.size() <= 4 ? 2 : 3;  // more than this: no likely typo
  for (const std::string& c : candidates) {
    const std::size_t dist = distance(w, Utf8ToCodePoints(c));
    // Strict less keeps the earlier candidate on a tie, and lowering the bound lets only a
    // strictly closer later candidate replace it.
    if (dist < bestDistance) {
      bestDistance = dist;
      best = c;
    }
  }
  return best;
}

}  // namespace kelmar::cli
