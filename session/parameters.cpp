#include "session/parameters.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "common/exceptions.h"
#include "common/num_format.h"
#include "common/text_case.h"
#include "image/xml_tree.h"
#include "model/param_instances.h"
#include "model/param_view.h"
#include "parsinfo/param_list.h"
#include "session/device_reads.h"
#include "session/device_writes.h"
#include "session/session_internal.h"

namespace kelmar {

namespace {

TSetResult SetResult(TSetOutcome outcome, const std::string& text, TErrCode err = TErrCode(errOk)) {
  TSetResult r;
  r.outcome = outcome;
  r.err = outcome == TSetOutcome::Written || outcome == TSetOutcome::Unchanged ? TErrCode(errOk)
          : err == errOk                                                        ? TErrCode::Text(text)
                                                                                : err;
  r.text = text;
  return r;
}

// The instance a target addresses, by the parameter's scope; empty error: num holds it.
std::string InstanceOf(TServiceSession& s, const TParam& p, const TParamTarget& t, int& num) {
  const std::vector<pugi::xml_node> sides = s.Document().Sides();
  const auto sideError = [&] { return "укажите сторону --side от 1 до " + std::to_string(sides.size()); };
  switch (p.Group()) {
    case 1:
      if (t.side < 1 || t.side > static_cast<int>(sides.size())) return sideError();
      num = t.side;
      return {};
    case 2: {
      if (t.side < 1 || t.side > static_cast<int>(sides.size())) return sideError();
      const int count = static_cast<int>(TXmlTree::Nozzles(sides[static_cast<std::size_t>(t.side - 1)]).size());
      if (t.nozzle < 1 || t.nozzle > count) return "укажите рукав --nozzle от 1 до " + std::to_string(count);
      num = (t.side - 1) * s.Params().DevInfo().MaxNozzleCountPerSide + t.nozzle;
      return {};
    }
    case 3: case 7: case 8: {
      const int count = static_cast<int>(ParamInstances(p.Group(), s.Document(), s.Params().DevInfo()).size());
      if (t.index < 1 || t.index > count) return "укажите номер --index от 1 до " + std::to_string(count);
      num = t.index;
      return {};
    }
    default:
      num = 1;
      return {};
  }
}

// Why the typed value is no value of the parameter; empty when it is (the
// catalogue then holds it for the instance). notANumber: a number was
// expected and the text is none (a number the limits refuse is no such case).
std::string ValueProblem(TParam& p, const std::string& value, int num, bool& notANumber) {
  notANumber = false;
  const std::string head = "Недопустимое значение параметра " + p.CodeStr() + ": " + value;
  // A list takes one of its items (the catalogue stores -1 for any other text).
  if (const std::vector<std::string>* items = p.Items()) {
    const bool known = std::any_of(items->begin(), items->end(),
                                   [&](const std::string& i) { return EqualsNoCase(i, value); }) ||
                       std::any_of(p.SpecValues().begin(), p.SpecValues().end(),
                                   [&](const auto& sv) { return EqualsNoCase(sv.first, value); });
    if (!known) {
      std::string allowed;
      for (const std::string& i : *items) allowed += (allowed.empty() ? "" : ", ") + i;
      return head + ". Допустимые: " + allowed;
    }
  }
  // Typed as the window takes it: a date is its mask's fourteen digits, a
  // mask value has no more characters than places.
  if (!TypedValueAcceptable(p, value) || !p.StrToValue(value, num)) {
    const std::string format = ValueFormatText(p);
    double number = 0;
    notANumber = (p.ParType() == ptNum || p.ParType() == ptFloat) && !TryTextToFloat(value, number);
    return head + (format.empty() ? "" : ". " + format);
  }
  return {};
}

// What each instance the records write was asked to become, where it differs
// from what the device held: instance number -> the value asked for.
std::map<int, std::string> AskedChanges(TServiceSession& s, const TParam& p, const TParArray& records) {
  std::map<int, std::string> asked;
  std::vector<TParamInstance> instances;
  try {
    instances = ParamInstances(p.Group(), s.Document(), s.Params().DevInfo());
  } catch (const std::exception&) {
    return asked;  // no instances to name: the write is judged by its replies alone
  }
  for (int num = 1; num <= p.ValuesCount() && num <= static_cast<int>(instances.size()); ++num) {
    const TorxValue reg = orxRegCanonical(orxBuildRegAddr(p.Code(), instances[static_cast<std::size_t>(num - 1)].groupAndIndex));
    const bool written = std::any_of(records.begin(), records.end(),
                                     [&](const TParRec& r) { return orxRegCanonical(r.Reg) == reg; });
    const std::string cur = p.StrValue(num, vtCur);
    if (written && !p.SameValue(cur, p.StrValue(num, vtDev))) asked[num] = cur;
  }
  return asked;
}

// The values the device did not keep as asked, read back after the write:
// "значение 7, в устройстве 5"; empty when every one was kept.
std::string NotKept(const TParam& p, const std::map<int, std::string>& asked) {
  std::string told;
  for (const auto& [num, value] : asked) {
    const std::string held = p.StrValue(num, vtDev);
    if (p.SameValue(value, held)) continue;
    told += (told.empty() ? "" : "; ") + std::string("значение ") + value + ", в устройстве " + held;
  }
  return told;
}

// The records of the entry go out; done is told what reached the device, and
// the entry is read again from what the device then held (a device may limit
// or round a value: that is no success).
void WriteRecords(TServiceSession& s, int parIndex, TParArray records, IProgressSink* sink,
                  std::function<void(const TSetResult&)> done) {
  std::map<int, std::string> asked = AskedChanges(s, s.Params().Items(parIndex), records);
  WriteParams(s, std::move(records), sink,
              [&s, parIndex, asked = std::move(asked), done = std::move(done)](const TOpResult& r, const TParArray& pars) {
                const bool reached = !pars.empty() &&
                                     std::all_of(pars.begin(), pars.end(), [](const TParRec& p) { return p.Err == errOk; });
                s.Params().LoadFromXml(s.Document(), parIndex);
                TSetResult out = r.Ok() ? SetResult(TSetOutcome::Written, "Параметр записан")
                                        : SetResult(r.err == errAborted ? TSetOutcome::Stopped : TSetOutcome::Refused,
                                                    r.text, r.err);
                if (r.Ok())
                  if (const std::string told = NotKept(s.Params().Items(parIndex), asked); !told.empty())
                    out = SetResult(TSetOutcome::NotKept, "Устройство не приняло: " + told);
                out.reached = reached;
                done(out);
              });
}

}  // namespace

std::string UnknownCodeText(int code) {
  return "Параметр с кодом " + std::to_string(code) + " не известен устройству этого типа";
}

void ReadParameters(TServiceSession& s, int first, int last, IProgressSink* sink, TServiceSession::TDone done) {
  TParamList& list = s.Params();
  try {
    BuildParamSection(s.Document(), list, first, last);
  } catch (const EUserError& e) {
    if (done) done(TOpResult::Failed(e.what()));
    return;
  }
  RunAction(
      s, [&s](auto complete) { DeviceOf(s).ReadParams(std::move(complete)); }, TErrWording::Read, sink,
      [&s, first, last, done = std::move(done)](const TOpResult& r) {
        TParamList& list = s.Params();
        if (r.Ok()) {
          for (int i = first; i <= last; ++i)
            for (int k : list.IndexesByCode(list.Items(i).Code())) list.LoadFromXml(s.Document(), k);
          list.SetIsRead(first == 0 && last == list.Count() - 1);
        } else {
          // What a previous read left is no longer what the document holds.
          list.SetIsRead(false);
        }
        if (done) done(r);
      });
}

void ReadParameters(TServiceSession& s, IProgressSink* sink, TServiceSession::TDone done) {
  ReadParameters(s, 0, s.Params().Count() - 1, sink, std::move(done));
}

void SetParameter(TServiceSession& s, const TParamTarget& target, IProgressSink* sink,
                  std::function<void(const TSetResult&)> done) {
  ReadConfiguration(s, sink, [&s, target, sink, done](const TOpResult& config) {
    if (!config.Ok()) return done(SetResult(TSetOutcome::Refused, config.text, config.err));
    const int i = s.Params().IndexByCode(target.code);
    if (i < 0) return done(SetResult(TSetOutcome::Refused, UnknownCodeText(target.code)));
    // The current values first: only what changes is written.
    ReadParameters(s, i, i, sink, [&s, target, sink, done, i](const TOpResult& read) {
      if (!read.Ok()) return done(SetResult(TSetOutcome::Refused, read.text, read.err));
      TParam& p = s.Params().Items(i);
      int num = 0;
      if (const std::string error = InstanceOf(s, p, target, num); !error.empty())
        return done(SetResult(TSetOutcome::NoSuchInstance, error));
      bool notANumber = false;
      if (const std::string problem = ValueProblem(p, target.value, num, notANumber); !problem.empty())
        return done(SetResult(notANumber ? TSetOutcome::NotANumber : TSetOutcome::Refused, problem));
      const TorxValue reg = orxBuildRegAddr(
          p.Code(),
          ParamInstances(p.Group(), s.Document(), s.Params().DevInfo())[static_cast<std::size_t>(num - 1)].groupAndIndex);
      TParArray records = CollectWriteRecords(p, s.Document(), s.Params().DevInfo());
      // Write-only instances always count as changed; only the named one is meant.
      std::erase_if(records, [&](const TParRec& rec) { return orxRegCanonical(rec.Reg) != orxRegCanonical(reg); });
      if (records.empty()) return done(SetResult(TSetOutcome::Unchanged, "Запись не требуется"));
      WriteRecords(s, i, std::move(records), sink, done);
    });
  });
}

void WriteParameter(TServiceSession& s, int parIndex, IProgressSink* sink, std::function<void(const TSetResult&)> done) {
  TParArray records;
  TParamList& list = s.Params();
  try {
    records = CollectWriteRecords(list.Items(parIndex), s.Document(), list.DevInfo());
  } catch (const EUserError& e) {
    return done(SetResult(TSetOutcome::Refused, e.what()));
  } catch (const std::exception&) {
    // A value that does not convert: said in our words, nothing is sent.
    return done(SetResult(TSetOutcome::Refused, "Некорректное значение параметра " + list.Items(parIndex).CodeStr()));
  }
  if (records.empty()) return done(SetResult(TSetOutcome::Unchanged, "Запись не требуется"));
  WriteRecords(s, parIndex, std::move(records), sink, std::move(done));
}

}  // namespace kelmar
