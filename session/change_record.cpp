/*
 * Wraps a write's completion handler so the change journal records the write. The entry is started
 * when the handler is built, with the values about to change, and finished when the write
 * completes. Each operation supplies a test for whether any byte went out. That test picks between
 * an unwritten finish and a full finish with refused values, read-back values and any error or
 * not-taken text; the caller's handler then runs. Test fills go straight into the session's
 * journal as entries of their own.
 */
#include "session/change_record.h"

#include <algorithm>
#include <exception>

#include "codec/orx_codes.h"
#include "common/text_case.h"
#include "device/change_values.h"
#include "device/config_actions.h"
#include "device/param_actions.h"
#include "image/xml_tree.h"
#include "model/fill_rules.h"
#include "model/image_compare.h"
#include "model/journal.h"
#include "protocols/proto_20.h"
#include "session/session_internal.h"

namespace kelmar {

namespace {

// What tells whether any byte of the write went out: a refused start comes
// back on another action than the write's own.
using TNothingSent = bool (*)(TAction& a, const TErrCode& e);

// Only a parameter write that got some parameter past errNotProcessed counts as sent; an error
// with every parameter unprocessed, or with none at all, means nothing went out.
bool ParamsNothingSent(TAction& a, const TErrCode& e) {
  const auto* w = dynamic_cast<const TActionWriteParam*>(&a);
  if (!w) return true;
  return e != errOk && std::all_of(w->Pars().begin(), w->Pars().end(),
                                   [](const TParRec& r) { return r.Err == errNotProcessed; });
}
// Counts as sent only when the completion comes from one of the two random-register write actions,
// whatever the error.
bool RegisterNothingSent(TAction& a, const TErrCode&) {
  return !dynamic_cast<const TActionWriteRandPar*>(&a) && !dynamic_cast<const TActionWriteRandPar2*>(&a);
}
bool ConfigNothingSent(TAction& a, const TErrCode& e) {
  const auto* w = dynamic_cast<const TActionWriteConfig*>(&a);
  return !w || (e != errOk && w->NothingWritten());
}
bool ImageNothingSent(TAction& a, const TErrCode&) {
  const auto* w = dynamic_cast<const TActionWriteImage*>(&a);
  return !w || !w->WriteStarted();
}
// Always counted as sent, so a conversion always gets the full finish.
bool ConversionNothingSent(TAction&, const TErrCode&) { return false; }

// The document's own device ID; none when it names none.
std::optional<std::int64_t> ImageDeviceId(TXmlTree& doc) {
  // An ID that throws, or that is not positive, counts as none.
  try {
    if (const std::int64_t id = doc.ID(); id > 0) return id;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// What a write that succeeded did not change as asked, in words; empty: all taken.
using TNotTaken = std::string (*)(TAction&);
std::string NothingNotTaken(TAction&) { return {}; }
std::string ConfigNotTaken(TAction& a) { return NotTakenText(ConfigurationNotTakenBy(a)); }

TCompleteEvent Recorded(TServiceSession& s, std::string operation, std::vector<TChangeValue> values, TErrWording wording,
                        TNothingSent nothingSent, std::optional<std::int64_t> imageDevice, TCompleteEvent done,
                        TNotTaken notTaken = NothingNotTaken) {
  IChangeJournal* journal = TSessionInternal::Recorder(s);
  // Without a journal, the handler is returned unwrapped and nothing is recorded.
  if (!journal) return done;
  // Only non-empty, all-digit codes shorter than six characters are tested as adjustment
  // parameters, which keeps std::stoi from throwing or overflowing; e.g. the longest accepted code
  // is at most 99999.
  TDev740& dev = DeviceOf(s);
  // The adjustment password goes before these codes only: what it covered is marked.
  if (dev.PassRec().fData[1] != 0)
    for (TChangeValue& v : values)
      if (!v.code.empty() && v.code.size() < 6 &&
          std::all_of(v.code.begin(), v.code.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
          TProto20::IsAdjustmentParam(std::stoi(v.code)))
        v.adjusted = true;
  TChangeNotice notice;
  notice.kind = dev.KindName();
  notice.deviceId = dev.ID();
  notice.operation = std::move(operation);
  notice.values = std::move(values);
  notice.imageDeviceId = imageDevice;
  // The entry opens now, before the write is sent; handle ties the later finish to this entry.
  const std::int64_t handle = journal->Started(notice);
  const int cmdCode = static_cast<int>(wording);
  return [journal, handle, cmdCode, nothingSent, notTaken, done = std::move(done)](TAction& a, const TErrCode& e) {
    // When nothing was sent, the entry ends as unwritten, with the error in the command's wording.
    if (nothingSent(a, e)) {
      journal->FinishedUnwritten(handle, a.ErrToStr(e, cmdCode));
    } else {
      // A value the device refused is told by itself; values never sent are not refused.
      const auto refused = [&](std::size_t i, const TParRec& r) {
        if (r.Err != errOk && r.Err != errNotProcessed) journal->Refused(handle, i, a.ErrToStr(r.Err, 2));
      };
      if (const auto* w = dynamic_cast<const TActionWriteParam*>(&a)) {
        for (std::size_t i = 0; i < w->Pars().size(); ++i) refused(i, w->Pars()[i]);
        // The new value is what the device held afterwards, not what was sent.
        for (std::size_t i = 0; i < w->ReadBack().size(); ++i)
          if (w->ReadBack()[i]) journal->ReadBack(handle, i, ShortValueText(WrittenValueText(*w->ReadBack()[i])));
      }
      else if (const auto* r = dynamic_cast<const TActionWriteRandPar*>(&a))
        refused(0, r->Par());
      // Only a successful write is checked for what was not taken. E.g. errOk with one setting not
      // taken finishes as failed with that text; an error finishes as failed with the error's
      // text.
      const std::string left = e == errOk ? notTaken(a) : std::string();
      journal->Finished(handle, e == errOk && left.empty(), e == errOk ? left : a.ErrToStr(e, cmdCode));
    }
    // The caller's handler runs after the journal in every case.
    if (done) done(a, e);
  };
}

}  // namespace

std::vector<std::string> ConfigurationNotTakenBy(TAction& a) {
  TXmlTree* back = nullptr;
  if (const auto* w = dynamic_cast<TActionWriteConfig*>(&a)) back = w->ReadBack();
  else if (const auto* i = dynamic_cast<TActionWriteImage*>(&a)) back = i->ConfigReadBack();
  // Without a read-back or a document to compare it against, nothing is reported as not taken.
  return back && a.XmlTree ? ConfigurationNotTaken(*a.XmlTree, *back) : std::vector<std::string>{};
}

TCompleteEvent RecordParamWrite(TServiceSession& s, const TParArray& pars, TCompleteEvent done) {
  return Recorded(s, "Запись параметра", ParamChanges(pars, DeviceOf(s).XmlTree), TErrWording::Write, ParamsNothingSent, std::nullopt,
                  std::move(done));
}

TCompleteEvent RecordRegisterLine(TServiceSession& s, const std::string& line, TCompleteEvent done) {
  return Recorded(s, "Запись регистра", {{"", "", "", ShortValueText(line)}}, TErrWording::Write, RegisterNothingSent, std::nullopt,
                  std::move(done));
}

TCompleteEvent RecordConfigWrite(TServiceSession& s, TCompleteEvent done) {
  TXmlTree* doc = DeviceOf(s).XmlTree;
  return Recorded(s, "Запись конфигурации", ConfigChanges(doc), TErrWording::Write, ConfigNothingSent,
                  doc ? ImageDeviceId(*doc) : std::nullopt, std::move(done), ConfigNotTaken);
}

TCompleteEvent RecordImageWrite(TServiceSession& s, const TCodeSet& readOnly, const TImageWriteSelection& selection,
                                TCompleteEvent done) {
  // Only a selection with no configuration and an empty parameter list writes nothing; that case
  // records no entry and returns done unchanged.
  const bool writes = selection.config || !selection.params || !selection.params->pars.empty();
  if (!writes) return done;
  TXmlTree* doc = DeviceOf(s).XmlTree;
  std::vector<TChangeValue> values;
  // Configuration changes come first, then the image's parameter changes.
  if (selection.config) values = ConfigChanges(doc);
  for (TChangeValue& v : ImageChanges(doc, readOnly, selection.params ? &*selection.params : nullptr))
    values.push_back(std::move(v));
  return Recorded(s, "Восстановление образа", std::move(values), TErrWording::Write, ImageNothingSent,
                  doc ? ImageDeviceId(*doc) : std::nullopt, std::move(done), ConfigNotTaken);
}

TCompleteEvent RecordInterfaceConversion(TServiceSession& s, TCompleteEvent done) {
  return Recorded(s, "Режим преобразования интерфейсов", {}, WordingOfCommand(orxCmdSopr), ConversionNothingSent, std::nullopt, std::move(done));
}

void RecordTestFill(TServiceSession& s, std::int32_t side, const TServiceSession::TFillUnderWay& fill,
                    const std::string& ended) {
  const TJournalRecorder* recorder = TSessionInternal::Recorder(s);
  if (!recorder) return;
  TJournalEntry e;
  e.kind = DeviceOf(s).KindName();
  e.deviceId = DeviceOf(s).ID();
  e.demo = recorder->Demo();
  e.port = recorder->Port();
  e.frontEnd = recorder->FrontEnd();
  e.operation = kFillOperation;
  TJournalFill f;
  f.side = side;
  f.nozzle = fill.dose.nozzle;
  // The dose's nozzle is replaced by the active nozzle from the last reading, when that reading
  // has no error and a positive number.
  if (fill.last && fill.last->activeNozzle.err == errOk && fill.last->activeNozzle.num > 0)
    f.nozzle = fill.last->activeNozzle.num;
  f.doseKind = (fill.dose.doseFlags & DoseFlag(dfFullTank)) ? "полный бак" : DoseUnitAbbrev(fill.dose);
  f.dose = fill.dose.volume.ToDouble();
  if (fill.last) {
    // A reading with an error is left empty instead of being recorded as a number.
    const auto value = [](const TFuelData& d) -> std::optional<double> {
      if (d.err != errOk) return std::nullopt;
      return d.value.ToDouble();
    };
    f.sum = value(fill.last->sum);
    f.volume = value(fill.last->volume);
    f.mass = value(fill.last->mass);
  }
  f.ended = ended;
  e.fill = std::move(f);
  // The fill goes into the session's journal directly, with no completion handler to wrap.
  s.Journal().AddFill(e);
}

}  // namespace kelmar
