#include "session/device_writes.h"

#include <memory>

#include "device/config_actions.h"
#include "device/param_actions.h"
#include "common/exceptions.h"
#include "common/path_text.h"
#include "image/xml_tree.h"
#include "model/config_table.h"
#include "model/image_compare.h"
#include "model/image_values.h"
#include "model/connection_rules.h"
#include "session/held_channel.h"
#include "session/session_internal.h"

namespace kelmar {

namespace {

// What the device held, read just before a write: the document (null when
// it was not read) and the snapshot saved from it (empty when none was).
struct TDeviceBefore {
  TXmlTree* doc = nullptr;
  std::string file;
};
using TWriteStep = std::function<void(TServiceSession::TDone finish, const TDeviceBefore& before)>;

// Reads the device without saving; write then runs with what was read, or
// with nothing when it could not be read (a stop ends the operation).
void ReadWithoutSnapshot(TServiceSession& s, TWriteStep write, TServiceSession::TDone finish) {
  TSessionInternal::Snapshots(s).Read([&s, write, finish](const TErrCode& e, const std::string& text, const std::filesystem::path&) {
    if (e == errAborted) {
      finish(TOpResult{e, text});
      return;
    }
    // Not inside the completion: the write starts actions of its own.
    s.Ui().post([&s, write, finish, e] { write(finish, {e == errOk ? &TSessionInternal::Snapshots(s).Document() : nullptr, {}}); });
  });
}

// Saves what the device holds, then write(finish, before) runs; without a
// snapshot the options decide. compare: the write needs the device read even
// without a snapshot.
void WithSnapshot(TServiceSession& s, const TWriteOptions& options, TWriteStep write, TServiceSession::TDone finish,
                  std::shared_ptr<TRestoreResult> state, bool compare) {
  if (!options.snapshot) {
    if (compare) ReadWithoutSnapshot(s, write, finish);
    else write(finish, {});
    return;
  }
  TSessionInternal::Snapshots(s).SetKeep(s.Settings().snapshotsKept);
  TSessionInternal::Snapshots(s).Start([&s, options, write, finish, state, compare](const TErrCode& e, const std::string& text,
                                                                   const std::filesystem::path& file) {
    if (e == errOk) {
      // Not inside the completion: the write starts actions of its own.
      s.Ui().post([&s, write, finish, file] { write(finish, {&TSessionInternal::Snapshots(s).Document(), PathText(file)}); });
      return;
    }
    // A device that did not answer is no reason to write without a snapshot:
    // nobody is asked, and the user learns that nothing was written.
    const bool lineFailed = e == errNoAnswer || e == errBadAnswer || e == errParse || e == errDevice;
    // A stop or a lost port is no reason either: only a snapshot that could
    // not be stored is one that writing without it gets round.
    const bool notStored = !lineFailed && e != errAborted && e.fCode <= 0;
    if (!notStored || !options.askWithoutSnapshot) {
      state->snapshotRefused = true;
      state->snapshotNotStored = notStored;
      finish(TOpResult{e, lineFailed ? text + "\nВ устройство ничего не записано" : text});
      return;
    }
    s.Ui().post([&s, options, write, finish, state, e, text, compare] {
      options.askWithoutSnapshot(text, [&s, write, finish, state, e, text, compare](bool go) {
        if (!go) {
          state->snapshotRefused = true;
          state->snapshotNotStored = true;
          finish(TOpResult{e, text});
          return;
        }
        if (!compare) write(finish, {});
        // Only the file failed: what was read still serves the comparison.
        else if (TSessionInternal::Snapshots(s).DeviceRead()) write(finish, {&TSessionInternal::Snapshots(s).Document(), {}});
        else ReadWithoutSnapshot(s, write, finish);
      });
    });
  });
}

// Starts the device's write at once, its journal entry linking the snapshot.
void StartWrite(TServiceSession& s, const TDeviceBefore& before, const std::function<void()>& start) {
  TSessionInternal::LinkNextSnapshot(s, before.file);
  // The device has just been read: no check before the write.
  if (before.doc) TSessionInternal::AfterDeviceAnswered(s, start);
  else start();
  // A write that did not start leaves no link for a later one.
  TSessionInternal::LinkNextSnapshot(s, {});
}

}  // namespace

std::string ImageWriteProblem(TXmlTree& doc) {
  if (std::string problem = ImageRestoreProblem(doc); !problem.empty()) return problem;
  // Every value converted as the write will convert it (typed sub-values too).
  try {
    static_cast<void>(BuildImageWriteList(doc, UserLocale(), ImageReadOnlyCodes(doc)));
  } catch (const EUserError& e) {
    return e.what();
  }
  return ImageConfigProblem(doc);
}

std::string ImageOfOtherDevice(TServiceSession& s, TXmlTree& doc) {
  const std::int64_t image = doc.ID(), device = DeviceOf(s).ID();
  if (image <= 0 || device <= 0 || image == device) return {};
  return "Образ снят с устройства ID " + std::to_string(image) + ", подключено устройство ID " + std::to_string(device);
}

std::string RestoreQuestionText(TServiceSession& s, const TRestorePlan& plan) {
  const std::string other = ImageOfOtherDevice(s, s.Document());
  return (other.empty() ? std::string() : other + ".\n") + RestoreQuestion(DeviceOf(s).Name(), DeviceOf(s).ID(), plan);
}

namespace {

// What a configuration write (alone or within a restore) did not get the
// device to take: the configuration read back right after it, compared with
// the one written.
std::vector<std::string> NotTakenBy(TAction& a) {
  TXmlTree* back = nullptr;
  if (const auto* w = dynamic_cast<TActionWriteConfig*>(&a)) back = w->ReadBack();
  else if (const auto* i = dynamic_cast<TActionWriteImage*>(&a)) back = i->ConfigReadBack();
  return back && a.XmlTree ? ConfigurationNotTaken(*a.XmlTree, *back) : std::vector<std::string>{};
}

// The journal entry of such a write says what was not taken.
void JournalWhatIsNotTaken(TServiceSession& s) {
  DeviceOf(s).SetJournalNote([](TAction& a) { return NotTakenText(NotTakenBy(a)); });
}

// Names both devices in the result; false (and done told) when the image is
// another device's and the options do not allow writing it.
bool OtherDeviceAllowed(TServiceSession& s, const TWriteOptions& options, const std::shared_ptr<TRestoreResult>& state,
                        const std::function<void(const TRestoreResult&)>& done) {
  state->imageId = s.Document().ID();
  state->deviceId = DeviceOf(s).ID();
  const std::string other = ImageOfOtherDevice(s, s.Document());
  if (other.empty() || options.otherDevice) return true;
  state->otherDeviceRefused = true;
  static_cast<TOpResult&>(*state) = TOpResult::Failed(other);
  s.Ui().post([done, state] { done(*state); });
  return false;
}

}  // namespace

namespace {

constexpr const char* kStopped = "Прервано пользователем: ";
constexpr const char* kNothingWritten = "в устройство ничего не записано";

// A write stopped or failed after the first write: the user learns what the
// device now holds, never a bare "Прервано пользователем" or line error.
void TellWhatTheDeviceHolds(TRestoreResult& r, bool alreadyTold = false) {
  const std::string stopped = kStopped;
  if (r.err == errAborted && !r.declined) {
    r.text = r.imageWritten ? stopped + "образ успешно записан в устройство" : r.writtenBeforeStop;
    return;
  }
  if (r.Ok() || r.err == errAborted || r.snapshotRefused || alreadyTold) return;
  if (r.writtenBeforeStop.rfind(stopped, 0) != 0 || r.writtenBeforeStop == stopped + kNothingWritten) return;
  r.text += ". В устройстве: " + r.writtenBeforeStop.substr(stopped.size());
}

}  // namespace

void RestoreImage(TServiceSession& s, const TWriteOptions& options, IProgressSink* sink,
                  std::function<void(const TRestoreResult&)> done) {
  auto state = std::make_shared<TRestoreResult>();
  state->writtenBeforeStop = std::string(kStopped) + kNothingWritten;
  if (!OtherDeviceAllowed(s, options, state, done)) return;
  // A bad value refuses the whole image before any device is touched.
  if (const std::string problem = ImageWriteProblem(s.Document()); !problem.empty()) {
    static_cast<TOpResult&>(*state) = TOpResult::Failed(problem);
    s.Ui().post([done, state] { done(*state); });
    return;
  }
  TWriteStep write = [&s, options, state](TServiceSession::TDone written, const TDeviceBefore& before) {
    TXmlTree& image = s.Document();
    const TCodeSet readOnly = ImageReadOnlyCodes(image);
    auto plan = std::make_shared<TRestorePlan>();
    auto replan = [&s, plan, readOnly, before](bool all) {
      *plan = PlanRestore(s.Document(), before.doc, UserLocale(), readOnly, all);
    };
    try {
      replan(options.writeAll);
    } catch (const EUserError& e) {
      written(TOpResult::Failed(e.what()));
      return;
    }
    auto go = [&s, state, written, plan, readOnly, before] {
      state->valuesWritten = plan->valuesWritten;
      state->valuesTotal = plan->valuesTotal;
      state->configWritten = plan->write.config;
      state->nothingToWrite = plan->WritesNothing();
      state->summary = RestoreSummary(*plan);
      // Even with nothing to write the action checks that the image is the
      // device's (kind, program variant).
      StartWrite(s, before, [&s, state, written, plan, readOnly] {
        JournalWhatIsNotTaken(s);
        RunAction(
            s, [&s, plan, readOnly](auto complete) { DeviceOf(s).WriteImage(std::move(complete), readOnly, plan->write); },
            TErrWording::Write, nullptr, [state, written](const TOpResult& r, TAction& a) {
                state->imageWritten = r.Ok();
                // A refused start comes back on another action: nothing was written.
                if (const auto* write = dynamic_cast<TActionWriteImage*>(&a)) {
                  state->issues = write->Issues();
                  state->writtenBeforeStop = write->WrittenBeforeStop();
                  state->notTaken = NotTakenBy(a);
                }
                written(r);
              });
      });
    };
    if (!options.confirmRestore) {
      go();
      return;
    }
    options.confirmRestore(*plan, [state, written, go, replan](bool write, bool all) {
      if (!write) {
        state->declined = true;
        written(TOpResult{TErrCode(errAborted), "Прервано пользователем: в устройство ничего не записано"});
        return;
      }
      if (all) replan(true);  // the values were checked when first planned
      go();
    });
  };
  RunHeldChain(s, [&s, options, state, write](TServiceSession::TDone finish) { WithSnapshot(s, options, write, finish, state, true); },
             sink, [state, done](const TOpResult& r) {
               static_cast<TOpResult&>(*state) = r;
               TellWhatTheDeviceHolds(*state);
               done(*state);
             });
}

std::string RestoreResultText(const TRestoreResult& r) {
  if (r.nothingToWrite) return r.summary;
  return "Образ успешно записан в устройство: " + r.summary;
}

void WriteConfiguration(TServiceSession& s, const TWriteOptions& options, IProgressSink* sink,
                        std::function<void(const TRestoreResult&)> done) {
  auto state = std::make_shared<TRestoreResult>();
  if (!OtherDeviceAllowed(s, options, state, done)) return;
  const TCmdDevice kind = DocumentKind(s.Document());
  if (std::string problem = ImageConfigProblem(s.Document());
      !problem.empty() || (kind != dvNull && kind != DeviceOf(s).DevType())) {
    if (problem.empty()) problem = kImageKindMismatch;
    static_cast<TOpResult&>(*state) = TOpResult::Failed(problem);
    s.Ui().post([done, state] { done(*state); });
    return;
  }
  state->writtenBeforeStop = std::string(kStopped) + kNothingWritten;
  auto told = std::make_shared<bool>(false);
  RunHeldChain(s, 
      [&s, options, state, told](TServiceSession::TDone finish) {
        WithSnapshot(
            s, options,
            [&s, state, told](TServiceSession::TDone written, const TDeviceBefore& before) {
              StartWrite(s, before, [&s, state, told, written] {
                JournalWhatIsNotTaken(s);
                RunAction(s, [&s](auto complete) { DeviceOf(s).WriteConfig(std::move(complete)); }, TErrWording::Write, nullptr,
                      [state, told, written](const TOpResult& r, TAction& a) {
                        // A refused start comes back on another action: nothing was written.
                        if (const auto* write = dynamic_cast<TActionWriteConfig*>(&a)) {
                          state->writtenBeforeStop = kStopped + write->WrittenState();
                          *told = write->StateTold();
                          state->notTaken = NotTakenBy(a);
                        }
                        written(r);
                      });
              });
            },
            finish, state, false);
      },
      sink,
      [state, told, done](const TOpResult& r) {
        static_cast<TOpResult&>(*state) = r;
        TellWhatTheDeviceHolds(*state, *told);
        done(*state);
      });
}

void ChangeAdminPassword(TServiceSession& s, std::uint32_t password, IProgressSink* sink, TServiceSession::TDone done) {
  RunAction(
      s,
      [&s, password](auto complete) {
        DeviceOf(s).WriteParam({AdminPasswordRecord(static_cast<std::int32_t>(password))}, std::move(complete));
      }, TErrWording::Write, sink, [&s, password, done](const TOpResult& r, TAction&) {
        // Later signed writes go with the new password.
        if (r.Ok()) DeviceOf(s).SetPass(password);
        if (done) done(r);
      });
}

void WriteRegisters(TServiceSession& s, const std::string& line, IProgressSink* sink, TServiceSession::TDone done) {
  RunAction(s, [&s, line](auto complete) { DeviceOf(s).WriteRandParam(line, std::move(complete)); }, TErrWording::Write, sink,
        [done](const TOpResult& r, TAction&) {
          if (done) done(r);
        });
}

void WriteParams(TServiceSession& s, TParArray records, IProgressSink* sink,
                 std::function<void(const TOpResult&, const TParArray& written)> done) {
  RunAction(s, [&s, records = std::move(records)](auto complete) { DeviceOf(s).WriteParam(records, std::move(complete)); }, TErrWording::Write, sink, [done](const TOpResult& r, TAction& a) {
          // A refused start (another device on the line) comes back on another action: nothing went out.
          const auto* write = dynamic_cast<TActionWriteParam*>(&a);
          if (done) done(r, write ? write->Pars() : TParArray{});
        });
}

}  // namespace kelmar
