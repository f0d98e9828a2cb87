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
#include "session/change_record.h"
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
    Later(s, [&s, write, finish, e] { write(finish, {e == errOk ? &TSessionInternal::Snapshots(s).Document() : nullptr, {}}); });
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
      Later(s, [&s, write, finish, file] { write(finish, {&TSessionInternal::Snapshots(s).Document(), PathText(file)}); });
      return;
    }
    // A device that did not answer is no reason to write without a snapshot:
    // nobody is asked, and the user learns that nothing was written.
    const bool lineFailed = e == errNoAnswer || e == errBadAnswer || e == errParse || e == errDevice;
    // A stop or a lost port is no reason either: only a snapshot that could
    // not be stored is one that writing without it gets round.
    const bool notStored = !lineFailed && e != errAborted && e.fCode <= 0;
    if (!notStored || !options.askWithoutSnapshot) {
      state->outcome = notStored ? TWriteOutcome::SnapshotNotStored : TWriteOutcome::NoSnapshot;
      finish(TOpResult{e, lineFailed ? text + "\nВ устройство ничего не записано" : text});
      return;
    }
    Later(s, [&s, options, write, finish, state, e, text, compare] {
      options.askWithoutSnapshot(text, [&s, write, finish, state, e, text, compare](bool go) {
        if (!go) {
          state->outcome = TWriteOutcome::SnapshotNotStored;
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

// After a write that reached the device, with a snapshot before it: the device
// is read again and kept as the snapshot "after", linked from the write's
// entry, so the record knows what the device holds now. A read that fails
// changes nothing of the write's result; then runs either way.
void KeepStateAfter(TServiceSession& s, const TDeviceBefore& before, bool wrote, std::function<void()> then) {
  const TJournalRecorder* recorder = TSessionInternal::Recorder(s);
  if (!wrote || before.file.empty() || !recorder || recorder->LastEntry() == 0) {
    then();
    return;
  }
  const std::int64_t entry = recorder->LastEntry();
  TSessionInternal::Snapshots(s).Start(
      [&s, entry, then = std::move(then)](const TErrCode& e, const std::string&, const std::filesystem::path& file) {
        if (e == errOk) s.Journal().SetSnapshotAfter(entry, PathText(file));
        then();
      });
}

// A write refused before anything was sent: the result, on the next turn.
void Refuse(TServiceSession& s, const std::shared_ptr<TRestoreResult>& state, TWriteOutcome outcome,
            const std::string& why, const std::function<void(const TRestoreResult&)>& done) {
  static_cast<TOpResult&>(*state) = TOpResult::Failed(why);
  state->outcome = outcome;
  Later(s, [done, state] { done(*state); });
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

// Names both devices in the result; false (and done told) when the image is
// another device's and the options do not allow writing it.
bool OtherDeviceAllowed(TServiceSession& s, const TWriteOptions& options, const std::shared_ptr<TRestoreResult>& state,
                        const std::function<void(const TRestoreResult&)>& done) {
  state->imageId = s.Document().ID();
  state->deviceId = DeviceOf(s).ID();
  const std::string other = ImageOfOtherDevice(s, s.Document());
  if (other.empty() || options.otherDevice) return true;
  Refuse(s, state, TWriteOutcome::OtherDevice, other, done);
  return false;
}

constexpr const char* kStopped = "Прервано пользователем: ";
constexpr const char* kNothingWritten = "в устройство ничего не записано";

// The outcome of the write as it ended (r holds the chain's result; the
// outcome what the chain reached: the snapshot refused, the question
// declined, the values all sent, nothing to send). A write stopped or failed
// after the first write tells what the device now holds, never a bare
// "Прервано пользователем" or line error.
void Conclude(TRestoreResult& r, bool alreadyTold = false) {
  const std::string stopped = kStopped;
  const TWriteOutcome reached = r.outcome;
  if (r.WithoutSnapshot() || reached == TWriteOutcome::Declined) return;
  if (r.Ok()) {
    r.outcome = reached == TWriteOutcome::NothingToWrite ? TWriteOutcome::NothingToWrite : TWriteOutcome::Written;
    return;
  }
  if (r.err == errAborted) {
    r.outcome = TWriteOutcome::Stopped;
    r.text = reached == TWriteOutcome::Written ? stopped + "образ успешно записан в устройство" : r.writtenBeforeStop;
    return;
  }
  r.outcome = TWriteOutcome::Failed;
  if (alreadyTold) return;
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
    Refuse(s, state, TWriteOutcome::Refused, problem, done);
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
      if (plan->WritesNothing()) state->outcome = TWriteOutcome::NothingToWrite;
      state->summary = RestoreSummary(*plan);
      // Even with nothing to write the action checks that the image is the
      // device's (kind, program variant).
      StartWrite(s, before, [&s, state, written, plan, readOnly, before] {
        auto wrote = std::make_shared<bool>(false);
        RunAction(
            s, [&s, plan, readOnly](auto complete) {
              DeviceOf(s).WriteImage(RecordImageWrite(s, readOnly, plan->write, std::move(complete)), readOnly, plan->write);
            },
            TErrWording::Write, nullptr,
            [&s, state, written, before, wrote](const TOpResult& r) {
              // Every value went out (a stop after it still says so).
              if (r.Ok() && state->outcome != TWriteOutcome::NothingToWrite) state->outcome = TWriteOutcome::Written;
              KeepStateAfter(s, before, *wrote, [written, r] { written(r); });
            },
            [state, wrote](const TOpResult&, TAction& a) {
              // A refused start comes back on another action: nothing was written.
              if (const auto* write = dynamic_cast<TActionWriteImage*>(&a)) {
                state->issues = write->Issues();
                state->writtenBeforeStop = write->WrittenBeforeStop();
                *wrote = write->WriteStarted();
                state->notTaken = ConfigurationNotTakenBy(a);
              }
            });
      });
    };
    if (!options.confirmRestore) {
      go();
      return;
    }
    options.confirmRestore(*plan, [state, written, go, replan](bool write, bool all) {
      if (!write) {
        state->outcome = TWriteOutcome::Declined;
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
               Conclude(*state);
               done(*state);
             });
}

std::string RestoreResultText(const TRestoreResult& r) {
  if (r.outcome == TWriteOutcome::NothingToWrite) return r.summary;
  return "Образ успешно записан в устройство: " + r.summary;
}

void WriteConfiguration(TServiceSession& s, const TWriteOptions& options, IProgressSink* sink,
                        std::function<void(const TRestoreResult&)> done) {
  auto state = std::make_shared<TRestoreResult>();
  if (!OtherDeviceAllowed(s, options, state, done)) return;
  const TCmdDevice kind = DocumentKind(s.Document());
  if (std::string problem = ImageConfigProblem(s.Document());
      !problem.empty() || (kind != dvNull && kind != DeviceOf(s).DevType())) {
    Refuse(s, state, TWriteOutcome::Refused, problem.empty() ? kImageKindMismatch : problem, done);
    return;
  }
  state->writtenBeforeStop = std::string(kStopped) + kNothingWritten;
  auto told = std::make_shared<bool>(false);
  RunHeldChain(s, 
      [&s, options, state, told](TServiceSession::TDone finish) {
        WithSnapshot(
            s, options,
            [&s, state, told](TServiceSession::TDone written, const TDeviceBefore& before) {
              StartWrite(s, before, [&s, state, told, written, before] {
                auto wrote = std::make_shared<bool>(false);
                RunAction(s, [&s](auto complete) { DeviceOf(s).WriteConfig(RecordConfigWrite(s, std::move(complete))); }, TErrWording::Write, nullptr,
                      [&s, written, before, wrote](const TOpResult& r) {
                        KeepStateAfter(s, before, *wrote, [written, r] { written(r); });
                      },
                      [state, told, wrote](const TOpResult&, TAction& a) {
                        // A refused start comes back on another action: nothing was written.
                        if (const auto* write = dynamic_cast<TActionWriteConfig*>(&a)) {
                          state->writtenBeforeStop = kStopped + write->WrittenState();
                          *told = write->StateTold();
                          *wrote = !write->NothingWritten();
                          state->notTaken = ConfigurationNotTakenBy(a);
                        }
                      });
              });
            },
            finish, state, false);
      },
      sink,
      [&s, state, told, done](const TOpResult& r) {
        static_cast<TOpResult&>(*state) = r;
        Conclude(*state, *told);
        // Part of it may have reached the device: the configuration shown is
        // no longer what the device holds (a save reads it anew).
        if (state->MayHaveWritten()) TSessionInternal::Info(s).Stale = true;
        done(*state);
      });
}

void ChangeAdminPassword(TServiceSession& s, std::uint32_t password, IProgressSink* sink, TServiceSession::TDone done) {
  RunAction(
      s,
      [&s, password](auto complete) {
        TParArray pars{AdminPasswordRecord(static_cast<std::int32_t>(password))};
        TCompleteEvent recorded = RecordParamWrite(s, pars, std::move(complete));
        DeviceOf(s).WriteParam(std::move(pars), std::move(recorded));
      }, TErrWording::Write, sink, done,
      [&s, password](const TOpResult& r, TAction&) {
        // Later signed writes go with the new password (set while the worker waits).
        if (r.Ok()) DeviceOf(s).SetPass(password);
      });
}

void WriteRegisters(TServiceSession& s, const std::string& line, IProgressSink* sink, TServiceSession::TDone done) {
  RunAction(s, [&s, line](auto complete) { DeviceOf(s).WriteRandParam(line, RecordRegisterLine(s, line, std::move(complete))); }, TErrWording::Write, sink,
        done);
}

void WriteParams(TServiceSession& s, TParArray records, IProgressSink* sink,
                 std::function<void(const TOpResult&, const TParArray& written)> done) {
  auto written = std::make_shared<TParArray>();
  RunAction(
      s,
      [&s, records = std::move(records)](auto complete) {
        DeviceOf(s).WriteParam(records, RecordParamWrite(s, records, std::move(complete)));
      },
      TErrWording::Write, sink,
      [written, done](const TOpResult& r) {
        if (done) done(r, *written);
      },
      [written](const TOpResult&, TAction& a) {
        // A refused start (another device on the line) comes back on another action: nothing went out.
        if (const auto* write = dynamic_cast<TActionWriteParam*>(&a)) *written = write->Pars();
      });
}

}  // namespace kelmar
