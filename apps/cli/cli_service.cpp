/*
 * Runs the device commands: status, fuel commands, dose, terminal lines, text, register write,
 * image restore, configuration write and the admin password. Most commands check their input
 * before constructing TCliRun, which opens the port, so typing errors exit with the usage code
 * without touching the device. WithDevice enters setup mode and awaits one session operation, and
 * WithSide first checks that the side and nozzle exist. Completions store their data in shared
 * pointers, because a completion may arrive after Await has given up. Success ends in
 * LeaveIfNeeded, so the return to working mode decides the exit code. Early failures leave that
 * return to the guard armed on entry.
 */
#include "apps/cli/cli_service.h"

#include "model/connection_rules.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>
#include <ostream>

#include "apps/cli/cli_run.h"
#include "apps/cli/json_out.h"
#include "image/xml_tree.h"
#include "model/blink_field.h"
#include "model/config_table.h"
#include "model/dose_rules.h"
#include "model/image_compare.h"
#include "model/image_values.h"
#include "model/terminal_replies.h"
#include "session/device_reads.h"
#include "session/device_writes.h"
#include "session/dispensing.h"

namespace kelmar::cli {

namespace {

// Words are joined with single spaces and no leading space: {"C1","R5"} gives "C1 R5", and no
// words give "".
std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

std::string Currency(TCurrency c) { return orxNumberOrStringText(TorxValue::Currency(c)); }

// {1,3} gives "1,3"; an empty set prints "-" so the status line is never blank.
std::string Nozzles(const TNozzleSet& s) {
  std::string out;
  for (int n : s.list) out += (out.empty() ? "" : ",") + std::to_string(n);
  return out.empty() ? "-" : out;
}

// Runs one session operation after entering setup mode; the caller leaves it.
int WithDevice(const TCliOptions& o, std::ostream& err, TCliRun& s,
               const std::function<void(TServiceSession::TDone)>& start) {
  // A failed entry is reported with its own text; the operation is then never started.
  const TEnterResult r = EnterSetupMode(s, o);
  if (!r.Ok()) return Fail(err, r.text);
  const TOpResult result = s.Await<TOpResult>(start);
  if (!result.Ok()) return Fail(err, result.text);
  return kExitOk;
}

// The same for an operation on a side: a side or nozzle the device does not
// have is refused before anything is sent to it.
int WithSide(const TCliOptions& o, std::ostream& err, TCliRun& s, int side, int nozzle,
             const std::function<void(TServiceSession::TDone)>& start) {
  return WithDevice(o, err, s, [&](TServiceSession::TDone done) {
    // When the check fails, done(r) completes the Await directly and start is never called, so
    // nothing is sent for a missing side.
    CheckSideExists(s.Service(), side, nozzle, [start, done](const TOpResult& r) {
      if (!r.Ok()) return done(r);
      start(done);
    });
  });
}

}  // namespace

int Status(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  // Without --side, side 1 is used.
  const int side = o.side.value_or(1);
  TCliRun s(o, err);
  // The completion copies this pointer, so the poll result stays valid even if Await stopped
  // waiting on the idle limit.
  auto polled = std::make_shared<TFuelInfo>();
  if (const int code = WithSide(o, err, s, side, 0,
                                  [&](TServiceSession::TDone done) {
                                    PollSide(s.Service(), kFullFuelMask, side, [polled, done](const TPollResult& r) {
                                      *polled = r.info;
                                      done(r);
                                    });
                                  });
      code != kExitOk)
    return code;
  const TFuelInfo& info = *polled;
  // A side the device does not have answers nothing but errors: that is not a
  // status to print (the device goes back to working mode as on any failure).
  if (info.IsAllErr())
    return Fail(err, "Сторона " + std::to_string(side) + ": устройство не поддерживает налив на этой стороне");
  // Error codes are worded as read errors, the session's wording for failed reads.
  auto reason = [&](const TErrCode& e) { return s.Service().ErrText(e, TErrWording::Read); };
  auto field = [&](const TErrCode& e, const std::string& value) {
    // A good field shows its value; a failed one shows "[reason]" in its place, so every line is
    // still printed.
    return e == errOk ? value : "[" + reason(e) + "]";
  };
  if (o.json) {
    // A field the device could not give is null, its reason under "errors".
    nlohmann::json doc{{"side", side}, {"errors", nlohmann::json::object()}};
    // The field is set to null and its reason is filed under errors[name], so both keys always
    // appear together.
    auto put = [&](const char* name, const TErrCode& e, nlohmann::json value) {
      doc[name] = e == errOk ? std::move(value) : nullptr;
      if (e != errOk) doc["errors"][name] = reason(e);
    };
    put("status", info.status.err, info.status.StatusName());
    // The state pair is written as a two-element array [curState, nextState] and shares the status
    // field's error code.
    put("state", info.status.err, {info.status.curState, info.status.nextState});
    put("block", info.status.err, info.status.blockState);
    // Volume, mass and sum each give a current value and a value at block, and both fail together
    // on the data's single error code.
    for (const auto& [name, atBlock, d] : {std::tuple{"volume", "volumeAtBlock", &info.volume},
                                           {"mass", "massAtBlock", &info.mass},
                                           {"sum", "sumAtBlock", &info.sum}}) {
      put(name, d->err, d->value.ToDouble());
      put(atBlock, d->err, d->valueBlock.ToDouble());
    }
    put("lifted", info.onNozzles.err, info.onNozzles.list);
    put("activeNozzle", info.activeNozzle.err, info.activeNozzle.num);
    put("alarm", info.alarmNozzles.err, info.alarmNozzles.list);
    put("lost", info.lostNozzles.err, info.lostNozzles.list);
    // nozzleCount carries no error code and is always written.
    doc["nozzleCount"] = info.NozzleCount;
    PrintJson(out, doc);
  } else {
    // The text form formats amounts as currency text, while JSON gives plain doubles.
    auto data = [&](const TFuelData& d) { return field(d.err, Currency(d.value)); };
    out << "Сторона " << side << ": " << field(info.status.err, info.status.StatusName()) << "\n"
        << "Блокировка: " << field(info.status.err, std::to_string(info.status.blockState)) << "\n"
        << "Объем: " << data(info.volume) << "\n"
        << "Масса: " << data(info.mass) << "\n"
        << "Сумма: " << data(info.sum) << "\n"
        << "Снятые рукава: " << field(info.onNozzles.err, Nozzles(info.onNozzles)) << "\n"
        << "Активный рукав: " << field(info.activeNozzle.err, std::to_string(info.activeNozzle.num)) << "\n"
        << "Аварийные рукава: " << field(info.alarmNozzles.err, Nozzles(info.alarmNozzles)) << "\n"
        << "Потерянные рукава: " << field(info.lostNozzles.err, Nozzles(info.lostNozzles)) << "\n"
        << "Рукавов: " << info.NozzleCount << "\n";
  }
  return LeaveIfNeeded(s);
}

int Fuel(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  const int side = o.side.value_or(1);
  // Words are matched exactly; an unknown one is a usage error before the port is opened.
  static const std::pair<const char*, TFuelCmd> kCommands[] = {
      {"start", fcStart}, {"stop", fcStop},   {"refill", fcRefill},
      {"finish", fcFinish}, {"block", fcBlock}, {"unblock", fcUnBlock}};
  const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                               [&](const auto& c) { return o.fuelCommand == c.first; });
  if (it == std::end(kCommands)) return Usage(err, "неизвестная команда налива " + o.fuelCommand, o.command);
  TCliRun s(o, err);
  if (const int code = WithSide(
          o, err, s, side, 0,
          [&](TServiceSession::TDone done) { FuelCommand(s.Service(), it->second, side, std::move(done)); });
      code != kExitOk)
    return code;
  PrintMessage(o, out, "Команда подана");
  return LeaveIfNeeded(s);
}

int Dose(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  const int side = o.side.value_or(1);
  const TDoseInput& in = o.dose;
  const TDoseCheck check = CheckDose(in);
  // Only the first message of a failed check is shown.
  if (!check.Ok()) return Usage(err, check.messages.front().text, o.command);

  TCliRun s(o, err);
  // Dose passes its own nozzle so that it is checked too; Status and Fuel pass 0.
  if (const int code = WithSide(
          o, err, s, side, check.info.nozzle,
          [&](TServiceSession::TDone done) { SetSideDose(s.Service(), check.info, side, std::move(done)); });
      code != kExitOk)
    return code;
  PrintMessage(o, out, "Доза задана");
  return LeaveIfNeeded(s);
}

int Term(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  const std::string line = Join(o.words);
  try {
    // The whole joined line is parsed, so any word's mistake is caught here.
    ParseTerminalLine(line);  // a typing error is a usage error, before the device is touched
  } catch (const std::exception& e) {
    return Usage(err, e.what(), o.command);
  }
  TCliRun s(o, err);
  // The replies travel through a shared pointer, so they outlive a wait that Await gave up on.
  auto answered = std::make_shared<std::vector<TTermReply>>();
  if (const int code = WithDevice(o, err, s,
                                  [&](TServiceSession::TDone done) {
                                    TerminalCommand(s.Service(), line, s.Sink(),
                                                    [answered, done](const TOpResult& r,
                                                                     const std::vector<TTermReply>& replies) {
                                                      *answered = replies;
                                                      done(r);
                                                    });
                                  });
      code != kExitOk)
    return code;
  const std::vector<TTermReply>& replies = *answered;
  nlohmann::json list = nlohmann::json::array();
  for (const TTermReply& reply : replies) {
    if (o.json) {
      nlohmann::json item{{"command", reply.code}, {"values", reply.values}};
      // error is present only on refused replies, so its absence means the command was accepted.
      if (reply.Refused()) item["error"] = reply.error;
      list.push_back(std::move(item));
    } else {
      out << TermReplyText(reply) << "\n";
    }
  }
  if (o.json) PrintJson(out, {{"replies", std::move(list)}});
  else if (replies.empty()) out << "Нет команд\n";
  return LeaveIfNeeded(s);
}

int Text(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  // Blink attributes are parsed together with the text, so a bad combination is a usage error
  // before the port opens.
  const TBlinkAttrs attrs = ParseBlink(o.blink, o.value);
  if (!attrs.Ok()) return Usage(err, attrs.error, o.command);
  TCliRun s(o, err);
  if (const int code = WithDevice(
          o, err, s,
          [&](TServiceSession::TDone done) { SendText(s.Service(), o.value, attrs.attrs, s.Sink(), std::move(done)); });
      code != kExitOk)
    return code;
  PrintMessage(o, out, "Данные отправлены");
  return LeaveIfNeeded(s);
}

int RegWrite(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  // The register and the words form one terminal line: reg "12" with words {"5"} gives "C2 R12 5".
  // The same line is then sent to WriteRegisters.
  const std::string line = "C2 R" + o.reg + " " + Join(o.words);
  try {
    ParseTerminalLine(line);  // a typing error is a usage error, before the device is touched
  } catch (const std::exception& e) {
    return Usage(err, e.what(), o.command);
  }
  TCliRun s(o, err);
  if (const int code = WithDevice(
          o, err, s,
          [&](TServiceSession::TDone done) { WriteRegisters(s.Service(), line, s.Sink(), std::move(done)); });
      code != kExitOk)
    return code;
  PrintMessage(o, out, "Параметр записан");
  return LeaveIfNeeded(s);
}

namespace {

// Restore and configuration write: what the device holds is saved first; a
// failed or interrupted write says what the device now holds.
int AfterWrite(const TCliOptions& o, std::ostream& out, std::ostream& err, TCliRun& s, const TRestoreResult& r,
               const std::string& success) {
  // Nothing was sent after the identification: the user's choice is missing.
  if (r.outcome == TWriteOutcome::OtherDevice) {
    // The user must choose here, so this returns the usage code, while Fail's message names the
    // option.
    Fail(err, r.text + ". Записать образ в это устройство: --other-device");
    return kExitUsage;
  }
  // The --no-snapshot hint is added only when the snapshot could not be stored, not for other ways
  // of ending without one.
  if (r.WithoutSnapshot())
    return Fail(err, r.text + (r.outcome == TWriteOutcome::SnapshotNotStored ? "\nЗаписать без снимка: --no-snapshot" : ""));
  // Interrupted: the user learns what the device holds now.
  if (r.outcome == TWriteOutcome::Stopped || r.outcome == TWriteOutcome::Declined) return Fail(err, r.text);
  if (!r.issues.empty()) {
    // Each issue goes on its own indented line after the heading. The command ends with the device
    // code and without an explicit leave.
    Fail(err, "Образ записан в устройство не полностью:");
    for (const TImageWriteIssue& i : r.issues)
      err << "  параметр " << i.code << " (" << i.addr << "): " << i.text << "\n";
    return kExitDevice;
  }
  if (!r.Ok()) return Fail(err, r.text);
  // Written, but the device keeps something else: no success.
  if (!r.notTaken.empty()) return Fail(err, NotTakenText(r.notTaken));
  // Success is the only path that reaches LeaveIfNeeded, whose failure then replaces the exit
  // code.
  PrintMessage(o, out, success, {{"file", o.file}});
  return LeaveIfNeeded(s);
}

}  // namespace

// The image is loaded into the session's own document, so TCliRun has to exist before the file is
// read.
int Restore(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TCliRun s(o, err);
  std::string error;
  if (!s.Document().LoadFromFile(o.file, error)) return FailOnFile(err, o.file, error);
  // A file that loads but has no image kind is refused with the file's name in front.
  if (!HasImageKind(s.Document())) return FailOnFile(err, o.file, std::string(kImageKindMismatch));
  // What cannot be written refuses the image before the device is touched.
  if (const std::string problem = ImageWriteProblem(s.Document()); !problem.empty())
    return FailOnFile(err, o.file, problem);
  const TEnterResult entered = EnterSetupMode(s, o);
  if (!entered.Ok()) return Fail(err, entered.text);
  const TRestoreResult r = s.Await<TRestoreResult>(
      [&](auto done) { RestoreImage(s.Service(), WriteOptions(o), s.Sink(), std::move(done)); });
  // The success message depends on the restore's result rather than being fixed.
  return AfterWrite(o, out, err, s, r, RestoreResultText(r));
}

// Only the configuration part of the image is checked here, with no image-kind test as Restore
// has.
int ConfigWrite(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TCliRun s(o, err);
  std::string error;
  if (!s.Document().LoadFromFile(o.file, error)) return FailOnFile(err, o.file, error);
  // The image's configuration is checked by the window's rules before the
  // device is touched.
  if (const std::string problem = ImageConfigProblem(s.Document()); !problem.empty())
    return FailOnFile(err, o.file, problem);
  const TEnterResult entered = EnterSetupMode(s, o);
  if (!entered.Ok()) return Fail(err, entered.text);
  const TRestoreResult r = s.Await<TRestoreResult>(
      [&](auto done) { WriteConfiguration(s.Service(), WriteOptions(o), s.Sink(), std::move(done)); });
  return AfterWrite(o, out, err, s, r, "Конфигурация записана");
}

int Passwd(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  // An empty NEW is the reset itself, typed on purpose: nothing to ask.
  const TAdminPasswordChange change = AdminPasswordChange(o.value, o.value);
  // A negative password means AdminPasswordChange rejected the value; this is found before the
  // port opens.
  if (change.password < 0) return Usage(err, "Введено некорректное значение пароля", o.command);
  TCliRun s(o, err);
  if (const int code = WithDevice(o, err, s,
                                  [&](TServiceSession::TDone done) {
                                    ChangeAdminPassword(s.Service(), static_cast<std::uint32_t>(change.password), s.Sink(),
                                                        std::move(done));
                                  });
      code != kExitOk)
    return code;
  // The message comes from the change itself, so a reset and a new password are reported
  // differently.
  PrintMessage(o, out, change.doneText);
  return LeaveIfNeeded(s);
}

}  // namespace kelmar::cli
