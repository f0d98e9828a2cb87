/*
 * Sends terminal command lines and board text, and writes a whole image document back to a device.
 * TActionWriteImage reads the identity first, compares kind and variant with the document,
 * converts and checks every value before any byte goes out, then optionally writes the
 * configuration, writes the parameters and reads them back to compare. Its progress fields
 * fWriteStarted, fConfigWritten, fParamsWritten and fAllWritten are what WrittenBeforeStop reports
 * from when a run is stopped. BuildImageWriteList fixes which records are written and in what
 * order.
 */
#include "device/service_actions.h"

#include <unordered_map>


#include "common/cp1251.h"
#include "common/exceptions.h"
#include "common/text_case.h"
#include "device/config_actions.h"
#include "device/mode_actions.h"
#include "device/param_actions.h"
#include "image/xml_tree.h"
#include "protocols/proto_orvex.h"

namespace kelmar {


// Cmds and fAddr are replaced on each run; an address given in the line overrides the action's
// own. An empty line succeeds without any exchange.
void TActionTerminal::DoExecute(TErrCode& err) {
  TProtoOrvex& pr = Orvex();
  TTerminalLine parsed = ParseTerminalLine(fStr);
  Cmds = std::move(parsed.cmds);
  fAddr = parsed.addr;
  if (Cmds.empty()) {
    err = errOk;
    return;
  }
  int done = 0;
  err = pr.SendCmds(fAddr ? *fAddr : GetAddr(), Cmds, done, OnProgress, "Команда с терминала", &pr.Pass());
}

// Relies on the base run to fill Cmds; an empty list throws rather than pass as success, and when
// the exchange went through, the first command's own error becomes the result.
void TActionWriteRandPar2::DoExecute(TErrCode& err) {
  TActionTerminal::DoExecute(err);
  if (Cmds.empty()) throw EUserError("Не удалось сформировать запрос");
  if (err == errOk) err = Cmds[0].Err;
}

TActionSendText::TActionSendText(TCompleteEvent onComplete, const std::string& text,
                                 std::vector<std::uint8_t> attrs, std::int32_t logDev)
    : TOrxAction(std::move(onComplete), logDev), fAttrs(std::move(attrs)) {
  // Carriage returns are dropped, so a CR LF line end reaches the device as LF alone.
  for (char c : text)
    if (c != '\r') fText += c;
}

void TActionSendText::DoExecute(TErrCode& err) {
  std::vector<TorxValue> args{TorxValue::Str(fText)};
  // One raw byte per attribute: a string whose characters are the bytes.
  if (!fAttrs.empty()) args.push_back(TorxValue::Str(Cp1251ToUtf8(std::string(fAttrs.begin(), fAttrs.end()))));
  TCmdRec cmd;
  cmd.Init(68, args);
  err = Orvex().SendCmd(GetAddr(), cmd, nullptr, "Отправка текста табло");
  // A text the board refused is no success.
  if (err == errOk) err = cmd.Err;
}

bool RestoreWritesParam(std::string_view code, const TCodeSet& readOnly) {
  // Code 125 and any code in readOnly are never written back.
  return code != "125" && readOnly.find(code) == readOnly.end();
}

// Records keep document order, except that after the last kept 446 record every 445 record is
// appended again, e.g. 445, 446, 447 becomes 445, 446, 445, 447. When that 446 record is itself
// skipped, no 445 is repeated.
TImageWriteList BuildImageWriteList(TXmlTree& doc, const std::locale& loc, const TCodeSet& readOnly) {
  TParamRecords records = BuildParamRecords(doc, -1, true, loc);
  auto codeOf = [&](std::size_t i) { return std::string(records.nodes[i].parent().attribute("code").value()); };
  // Starts at the record count, an index the loop never reaches, so a document without 446 repeats
  // nothing.
  std::size_t last446 = records.pars.size();
  for (std::size_t i = 0; i < records.pars.size(); ++i)
    if (codeOf(i) == "446") last446 = i;
  TImageWriteList out;
  for (std::size_t i = 0; i < records.pars.size(); ++i) {
    if (!RestoreWritesParam(codeOf(i), readOnly)) continue;
    out.pars.push_back(records.pars[i]);
    out.codes.push_back(codeOf(i));
    if (i != last446) continue;
    for (std::size_t j = 0; j < records.pars.size(); ++j)
      if (codeOf(j) == "445") {
        out.pars.push_back(records.pars[j]);
        out.codes.push_back("445");
      }
  }
  return out;
}

namespace {

std::string UnsendableText(const TImageWriteList& list, std::size_t i) {
  const TParRec& r = list.pars[i];
  return "Параметр " + list.codes[i] + " (" + orxRegToStr(r.Reg) + "): значение \"" +
         ShortValueText(r.Value.ToStr()) + "\" слишком длинное для записи в устройство";
}

}  // namespace

// Elements are joined with "; " and a null or empty element gives an empty piece, e.g. 1, null, 2
// gives "1; ; 2".
std::string WrittenValueText(const TValueEx& v) {
  std::string out;
  for (const TorxValue& e : v.data) {
    const std::string text = e.IsNull() || e.IsEmpty() ? std::string() : TValueEx(e).ToStr();
    out += (out.empty() ? "" : "; ") + text;
  }
  return out;
}

bool HasImageKind(TXmlTree& doc) {
  // False when the document names a type no kind matches.
  const std::optional<TCmdDevice> kind = CmdDeviceByName(doc.DevTypeName());
  return kind && IsImageKind(*kind);
}

// The checks follow the order of the write, so the text names the last stage reached before the
// stop.
std::string TActionWriteImage::WrittenBeforeStop() const {
  const std::string stopped = "Прервано пользователем: ";
  if (!fWriteStarted) return stopped + "в устройство ничего не записано";
  if (fSelection.config && !fConfigWritten)
    return stopped + "конфигурация записана не полностью, параметры не записаны";
  if (!fAllWritten)
    return stopped + (fSelection.config ? "записаны конфигурация и " : "записаны ") + std::to_string(fParamsWritten) +
           " из " + std::to_string(fParamsTotal) + " параметров";
  return stopped + "образ записан в устройство, записанные значения не проверены";
}

void TActionWriteImage::DoExecute(TErrCode& err) {
  if (!XmlTree) throw EUserError("Нет документа образа устройства");
  TXmlTree& doc = *XmlTree;
  auto info = CreateSubAction<TActionReadDevInfo>(nullptr, fLogDev);
  // A failed identity read ends the action with its error before the document is checked.
  err = info->Execute();
  if (err != errOk) return;

  const std::string mismatch = kImageKindMismatch;
  const std::optional<TCmdDevice> kind = CmdDeviceByName(doc.DevTypeName());
  if (!kind || *kind != info->DevType()) throw EUserError(mismatch);
  pugi::xml_node params = doc.Root().child("PARAMETERS");
  // An image from a device without register 55 holds no variant to compare
  // (its value carries the read error and no text).
  const pugi::xml_node variant = params.find_child_by_attribute("PAR", "code", "55");
  // The first value's text is compared with the device's variant written in decimal; a missing
  // element, an error attribute or empty text skips the check. A device without register 55
  // reports -1.
  if (const pugi::xml_node first = variant.child("value");
      first && !*first.attribute("err").value() && *first.text().get() &&
      std::string_view(first.text().get()) != std::to_string(info->PrVar()))
    throw EUserError(mismatch + " (PrVar)");

  // Every value is checked before the first byte of the configuration goes
  // out: a bad image must not leave a device half-written.
  TImageWriteList list = BuildImageWriteList(doc, fLocale, fReadOnly);
  TActionWriteConfig::SideRecords(doc);  // throws for a configuration that cannot be written
  // The index refers to the full list, which at this point has not yet been replaced by the
  // selection.
  if (const int bad = Orvex().FirstUnsendableWrite(GetAddr(), list.pars); bad >= 0)
    throw EUserError(UnsendableText(list, static_cast<std::size_t>(bad)));
  // The selection replaces the list only after the checks, so a selective write has still had the
  // whole image checked.
  if (fSelection.params) list = *fSelection.params;

  if (fSelection.config) {
    auto config = CreateSubAction<TActionWriteConfig>(nullptr, fLogDev);
    fWriteStarted = true;
    err = config->Execute();
    if (err != errOk) return;
    fConfigWritten = true;
    fConfigReadBack = config->SharedReadBack();
  }
  // Also true when only the configuration was started, even if no parameter is to be written.
  fWriteStarted = fWriteStarted || !list.pars.empty();
  TProtoOrvex& pr = Orvex();
  // Reset so that the count below covers this write only.
  for (TParRec& r : list.pars) r.Err = errNotProcessed;
  fParamsTotal = list.pars.size();
  err = pr.WriteParams(GetAddr(), list.pars, OnProgress);
  // Counted even when WriteParams fails, so a stop or failure can tell how many parameters got
  // through.
  for (const TParRec& r : list.pars)
    if (r.Err == errOk) ++fParamsWritten;
  if (err != errOk) return;
  fAllWritten = true;

  // Read back what was taken, so that a refusal or a changed value is told
  // and not reported as success. A register written twice (445) counts by
  // its last write.
  // By the last write of each register, found in one pass: an image may hold
  // tens of thousands of records.
  std::unordered_map<std::string, std::size_t> lastWrite;
  // A later index overwrites an earlier one, so the map ends up holding each register's last
  // write.
  for (std::size_t i = 0; i < list.pars.size(); ++i) lastWrite[orxRegToStr(orxRegCanonical(list.pars[i].Reg))] = i;
  auto writtenAgain = [&](std::size_t i) {
    return lastWrite.at(orxRegToStr(orxRegCanonical(list.pars[i].Reg))) != i;
  };
  TParArray back;
  std::vector<std::size_t> backOf;
  for (std::size_t i = 0; i < list.pars.size(); ++i) {
    const TParRec& r = list.pars[i];
    // An earlier write of a register that is written again is neither reported nor read back.
    if (writtenAgain(i)) continue;
    if (r.Err != errOk) {
      fIssues.push_back({list.codes[i], orxRegToStr(r.Reg), pr.ErrToStr(r.Err, 2)});
      continue;
    }
    TParRec b;
    b.Reg = r.Reg;
    b.Err = errNotProcessed;
    b.Value = TValueEx(TorxValue::Null());
    back.push_back(std::move(b));
    backOf.push_back(i);
  }
  if (!back.empty()) {
    err = pr.ReadParams(GetAddr(), back, OnProgress);
    // A failed read-back ends the action with its error; issues from refused writes stay in
    // fIssues.
    if (err != errOk) return;
  }
  for (std::size_t k = 0; k < back.size(); ++k) {
    const TParRec& w = list.pars[backOf[k]];
    const TParRec& b = back[k];
    const std::string& code = list.codes[backOf[k]];
    if (b.Err != errOk)
      fIssues.push_back({code, orxRegToStr(w.Reg), "не удалось прочитать: " + pr.ErrToStr(b.Err, 1)});
    else if (!SameWrittenValue(w.Value, b.Value))
      fIssues.push_back({code, orxRegToStr(w.Reg),
                         "записано " + WrittenValueText(w.Value) + ", считано " + WrittenValueText(b.Value)});
  }
  if (fIssues.empty()) return;
  // Which ones, so that no one takes the restore for complete.
  std::string codes;
  TCodeSet named;
  // Each code is named once and only the first 20 distinct codes are listed, while the count in
  // the message covers every issue.
  for (const TImageWriteIssue& i : fIssues)
    if (named.insert(i.code).second && named.size() <= 20) codes += (codes.empty() ? "" : ", ") + i.code;
  if (named.size() > 20) codes += ", ...";
  // The message details only the first issue; the rest stay in fIssues.
  const TImageWriteIssue& first = fIssues.front();
  throw EUserError("Образ записан в устройство не полностью (ошибок: " + std::to_string(fIssues.size()) +
                   ", параметры " + codes + "). Параметр " + first.code + " (" + first.addr + "): " + first.text);
}

}  // namespace kelmar
