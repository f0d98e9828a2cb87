/*
 * Turns a parsed command line into one of the tool's commands and runs it, writing results to out
 * and failures to err. Main parses the arguments and answers any parse result itself. It hands
 * valid options to Dispatch, which refuses an unusable exchange-log folder, looks the command name
 * up in a fixed table and turns any std::exception a command throws into an ordinary failure. With
 * --json, Main runs Dispatch against in-memory streams, so a failure that printed no result
 * becomes one JSON error document on stdout. The device commands defined here enter setup mode
 * with EnterSetupMode on a TCliRun and most return through LeaveIfNeeded; report is a replaceable
 * function pointer set by SetReportCommand.
 */
#include "apps/cli/cli_app.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <ostream>
#include <sstream>

#include "apps/cli/cli_company.h"
#include "apps/cli/cli_image.h"
#include "apps/cli/cli_journal.h"
#include "apps/cli/cli_fill.h"
#include "apps/cli/cli_params.h"
#include "apps/cli/cli_service.h"
#include "apps/cli/cli_run.h"
#include "apps/cli/json_out.h"
#include "apps/cli/stop_signals.h"
#include "common/file_checks.h"
#include "common/user_error_text.h"
#include "image/xml_tree.h"
#include "model/image_summary.h"
#include "session/setup_mode.h"
#include "sim/demo.h"
#include "transport/enum_com_ports.h"

namespace kelmar::cli {

namespace {

// Lists the offered COM port names with the demo device's name appended after them, so the
// simulator can be picked like a port; the command fails only when the port list itself cannot be
// obtained.
int Ports(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  std::vector<std::string> names;
  if (!OfferedPortNames(names)) return Fail(err, "Не удалось получить список COM-портов");
  names.push_back(sim::kDemoPortName);
  if (o.json) {
    PrintJson(out, {{"ports", names}});
  } else {
    for (const auto& n : names) out << n << "\n";
  }
  return kExitOk;
}

// Prints what entering setup mode reported (id, kind and program variant); the exit code then
// comes from LeaveIfNeeded, so a failed return to working mode still fails the command after the
// answer was printed.
int Identify(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TCliRun s(o, err);
  const TEnterResult r = EnterSetupMode(s, o);
  if (!r.Ok()) return Fail(err, r.text);
  if (o.json) {
    PrintJson(out, {{"id", r.id}, {"kind", CmdDeviceName(r.kind)}, {"programVariant", r.programVariant}});
  } else {
    out << "ID: " << r.id << "\n"
        << "Тип: " << CmdDeviceName(r.kind) << "\n"
        << "Вариант программы: " << r.programVariant << "\n";
  }
  return LeaveIfNeeded(s);
}

int Sopr(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TCliRun s(o, err);
  const TEnterResult r = EnterSetupMode(s, o);
  if (!r.Ok()) return Fail(err, r.text);
  // The conversion takes the device out of setup mode itself: nothing left to undo.
  s.Guard().Release();
  // Await blocks until the asynchronous conversion calls done, then yields the result it was
  // given.
  const TOpResult sopr =
      s.Await<TOpResult>([&](auto done) { ConvertInterfaces(s.Service(), o.port, s.Sink(), std::move(done)); });
  if (!sopr.Ok()) return Fail(err, sopr.text);
  PrintMessage(o, out, "Устройство переведено в режим преобразования интерфейсов");
  // Succeeds directly instead of through LeaveIfNeeded, since the guard was released above.
  return kExitOk;
}

// params: the document holds the parameters read (an image, not a configuration read).
void PrintSummary(const TImageSummary& s, bool json, bool params, std::ostream& out) {
  // The JSON form writes every field as it is, -1 and empty strings included; the text form below
  // leaves out a scheme, address or channel of -1 and an empty protocol or IFSF address.
  if (json) {
    nlohmann::json protocols = nlohmann::json::array();
    for (const auto& p : s.protocols) protocols.push_back({{"name", p.name}, {"allowTwo", p.allowTwo}});
    nlohmann::json sides = nlohmann::json::array();
    for (const auto& side : s.sides) {
      nlohmann::json nozzles = nlohmann::json::array();
      for (const auto& n : side.nozzleList) nozzles.push_back({{"addr", n.addr}, {"mode", n.mode}});
      sides.push_back({{"num", side.num},
                       {"nozzles", side.nozzles},
                       {"addr", side.addr},
                       {"channel", side.channel},
                       {"proto", side.protoName},
                       {"ifsfAddr", side.ifsfAddr},
                       {"nozzleList", nozzles}});
    }
    nlohmann::json doc{{"id", IdJson(s.id)},
                    {"kind", s.kind},
                    {"proto", s.protoName},
                    {"allowFueling", s.allowFueling},
                    {"scheme", s.scheme},
                    {"sideCount", s.sideCount},
                    {"protocols", protocols},
                    {"sides", sides}};
    // parameterCount only for a read image (show passes true); config passes false, so the count
    // is left out.
    if (params) doc["parameterCount"] = s.paramCount;
    PrintJson(out, doc);
    return;
  }
  out << "ID: " << s.id << "\n"
      << "Тип: " << s.kind << "\n"
      << "Протокол: " << s.protoName << "\n";
  if (s.scheme != -1) out << "Схема: " << s.scheme << "\n";
  out << "Сторон: " << s.sideCount << "\n";
  if (!s.protocols.empty()) {
    out << "Протоколы:";
    // Joined after a leading space: two protocols print as "Протоколы: A, B".
    for (std::size_t i = 0; i < s.protocols.size(); ++i)
      out << (i ? ", " : " ") << ProtoSummaryText(s.protocols[i]);
    out << "\n";
  }
  for (const auto& side : s.sides) {
    out << "  Сторона " << side.num << ": пистолетов " << side.nozzles;
    if (side.addr != -1) out << ", адрес " << side.addr;
    if (side.channel != -1) out << ", канал " << side.channel;
    if (!side.protoName.empty()) out << ", протокол " << side.protoName;
    if (!side.ifsfAddr.empty()) out << ", IFSF " << side.ifsfAddr;
    out << "\n";
    // Nozzles are numbered from 1 by their position in nozzleList, not by their address.
    for (std::size_t n = 0; n < side.nozzleList.size(); ++n)
      out << "    Рукав " << n + 1 << ": адрес " << side.nozzleList[n].addr << ", режим "
          << side.nozzleList[n].mode << "\n";
  }
  if (params) out << "Параметров: " << s.paramCount << "\n";
}

// The summary of a document, or the reason the configuration page would
// refuse it.
int Summarize(const TXmlTree& tree, bool json, bool params, std::ostream& out, std::ostream& err) {
  std::string error;
  // SummarizeImage gives no value and fills error when the configuration page would refuse the
  // tree; that text becomes the failure.
  const std::optional<TImageSummary> summary = SummarizeImage(tree, error);
  if (!summary) return Fail(err, error);
  PrintSummary(*summary, json, params, out);
  return kExitOk;
}

// Works on a file with no device: loads the XML image, honours a pending stop, then summarises it
// with the parameter count.
int Show(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TXmlTree tree;
  std::string error;
  if (!tree.LoadFromFile(o.file, error)) return FailOnFile(err, o.file, error);
  // Ctrl-C ends file work too, between its steps.
  if (StopRequested()) return Fail(err, CommonErrText(TErrCode(errAborted)));
  return Summarize(tree, o.json, true, out, err);
}

int Config(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TCliRun s(o, err);
  const TEnterResult r = EnterSetupMode(s, o);
  if (!r.Ok()) return Fail(err, r.text);
  // Reads the configuration from the device into the run's document, which Summarize then reads
  // through s.Document().
  const TOpResult c = ReadConfig(s);
  if (c.err != errOk) return Fail(err, c.text);
  // A summary failure returns its code at once, without calling LeaveIfNeeded.
  if (const int code = Summarize(s.Document(), o.json, false, out, err); code != kExitOk) return code;
  return LeaveIfNeeded(s);
}

}  // namespace

namespace {

// The report command until SetReportCommand supplies another.
int NoReport(const TCliOptions&, std::ostream&, std::ostream& err) {
  return Fail(err, "Отчёт недоступен: программа собрана без средств печати");
}

// Read by Report on every call; SetReportCommand replaces it, and a null argument restores
// NoReport, so Report always has a function to call.
TCommand reportCommand = NoReport;

int Report(const TCliOptions& o, std::ostream& out, std::ostream& err) { return reportCommand(o, out, err); }

int Dispatch(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  // Exact-name linear lookup; a name missing from the table falls through to a usage error.
  static const std::pair<const char*, TCommand> kCommands[] = {
      {"ports", Ports},       {"identify", Identify}, {"sopr", Sopr},        {"show", Show},
      {"config", Config},     {"params", Params},     {"backup", Backup},    {"set", Set},
      {"reg-read", RegRead},  {"reg-write", RegWrite}, {"restore", Restore}, {"diff", Diff},
      {"status", Status},
      {"dose", Dose},         {"fuel", Fuel},         {"fill", Fill},        {"term", Term},
      {"text", Text},         {"passwd", Passwd},     {"journal", Journal},  {"config-write", ConfigWrite},
      {"report", Report},     {"company", CompanyCommand}, {"snapshot", SnapshotCommand},
  };
  // diff's failures are not its "differs".
  auto failed = [&](const std::string& text) {
    const int code = Fail(err, text);
    // diff's exit codes mean equal or differs, so its failures map to kExitDiffTrouble, while Fail
    // still prints the text.
    return o.command == "diff" ? kExitDiffTrouble : code;
  };
  // The exchange log's folder is the user's: a missing one is refused, not made.
  if (!o.logFile.empty())
    if (const std::string problem = OutputFolderProblem(o.logFile); !problem.empty())
      return failed("Не удалось открыть журнал обмена: " + problem);
  // Only exceptions derived from std::exception are caught; each becomes a failure worded by
  // UserErrorText.
  try {
    for (const auto& [name, command] : kCommands)
      if (o.command == name) return command(o, out, err);
  } catch (const std::exception& e) {
    return failed(UserErrorText(e));
  }
  return Usage(err, "неизвестная команда " + o.command);
}

// What a failed command told on stderr, without the usage decoration.
std::string ErrorText(const std::string& told) {
  // Example: told "kelmar740-cli: X\nСправка: Y\n" gives "X": the prefix is dropped, everything
  // from the help line on is cut, then trailing newlines are removed.
  std::string text = told;
  const std::string prefix = "kelmar740-cli: ";
  // rfind from position 0 is a starts-with test, so the prefix is removed only at the very start.
  if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
  if (const auto help = text.find("\nСправка: "); help != std::string::npos) text.erase(help);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

void SetReportCommand(TCommand report) { reportCommand = report ? report : NoReport; }

int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const TParsedCommandLine parsed = ParseCommandLine(args);
  if (!parsed.options) {
    // A non-usage result without options prints its prepared output to stdout and returns its code
    // unchanged.
    if (parsed.exitCode != kExitUsage) {
      out << parsed.out;
      return parsed.exitCode;
    }
    // No options were parsed, so JSON is chosen only when "--json" appears literally among the raw
    // arguments; otherwise Usage tells the error on err with the command's name.
    if (std::find(args.begin(), args.end(), "--json") == args.end()) return Usage(err, parsed.err, parsed.command);
    PrintJson(out, ErrorJson(parsed.err, kExitUsage));
    return kExitUsage;
  }
  const TCliOptions& o = *parsed.options;
  // Without --json, commands write straight to the real streams.
  if (!o.json) return Dispatch(o, out, err);
  // One JSON document on stdout, also for a failure; a command whose exit
  // code is its answer (diff) has printed its own.
  std::ostringstream result, told;
  // Both streams are captured so the decision about what reaches the user is made afterwards.
  const int code = Dispatch(o, result, told);
  // A failing command that printed nothing gets its err text, cleaned by ErrorText, as the JSON
  // error; one that printed a result (diff with differences) keeps that output, and its err text
  // is passed through.
  if (code != kExitOk && result.str().empty()) {
    PrintJson(out, ErrorJson(ErrorText(told.str()), code));
  } else {
    // A failure after the result (the way back to working mode) still
    // reaches the user.
    out << result.str();
    err << told.str();
  }
  return code;
}

}  // namespace kelmar::cli
