#include "session/device_writes.h"

#include <memory>

#include "device/param_actions.h"
#include "common/exceptions.h"
#include "image/xml_tree.h"
#include "model/config_table.h"
#include "model/image_values.h"
#include "model/connection_rules.h"

namespace kelmar {

namespace {

// Saves what the device holds, links it from the next write's entry, then
// write(finish) runs; without a snapshot the options decide.
void WithSnapshot(TServiceSession& s, const TWriteOptions& options, std::function<void(TServiceSession::TDone)> write,
                  TServiceSession::TDone finish, std::shared_ptr<TRestoreResult> state) {
  if (!options.snapshot) {
    write(finish);
    return;
  }
  s.Snapshots().SetKeep(s.Settings().snapshotsKept);
  s.Snapshots().Start([&s, options, write, finish, state](const TErrCode& e, const std::string& text,
                                                          const std::filesystem::path& file) {
    if (e == errOk) {
      s.LinkNextSnapshot(file.string());
      // The snapshot has just read this device: the write starts at once.
      // Not inside the completion: the write starts actions of its own.
      s.Ui().post([&s, write, finish] {
        s.AfterDeviceAnswered([&] { write(finish); });
        // A write that did not start leaves no link for a later one.
        s.LinkNextSnapshot({});
      });
      return;
    }
    if (!options.askWithoutSnapshot) {
      state->snapshotRefused = true;
      finish(TOpResult{e, text});
      return;
    }
    s.Ui().post([options, write, finish, state, e, text] {
      options.askWithoutSnapshot(text, [write, finish, state, e, text](bool go) {
        if (go) {
          write(finish);
          return;
        }
        state->snapshotRefused = true;
        finish(TOpResult{e, text});
      });
    });
  });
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

void RestoreImage(TServiceSession& s, const TWriteOptions& options, IProgressSink* sink,
                  std::function<void(const TRestoreResult&)> done) {
  auto state = std::make_shared<TRestoreResult>();
  state->writtenBeforeStop = "Прервано пользователем: в устройство ничего не записано";
  // A bad value refuses the whole image before any device is touched.
  if (const std::string problem = ImageWriteProblem(s.Document()); !problem.empty()) {
    static_cast<TOpResult&>(*state) = TOpResult::Failed(problem);
    s.Ui().post([done, state] { done(*state); });
    return;
  }
  s.RunChain(
      [&s, options, state](TServiceSession::TDone finish) {
        WithSnapshot(
            s, options,
            [&s, state](TServiceSession::TDone written) {
              s.Run([&s](TCompleteEvent complete) { s.Device().WriteImage(std::move(complete), ImageReadOnlyCodes(s.Document())); }, 2, nullptr,
                    [state, written](const TOpResult& r, TAction& a) {
                      state->imageWritten = r.Ok();
                      // A refused start comes back on another action: nothing was written.
                      if (const auto* write = dynamic_cast<TActionWriteImage*>(&a)) {
                        state->issues = write->Issues();
                        state->writtenBeforeStop = write->WrittenBeforeStop();
                      }
                      written(r);
                    });
            },
            finish, state);
      },
      sink,
      [state, done](const TOpResult& r) {
        static_cast<TOpResult&>(*state) = r;
        done(*state);
      });
}

void WriteConfiguration(TServiceSession& s, const TWriteOptions& options, IProgressSink* sink,
                        std::function<void(const TRestoreResult&)> done) {
  auto state = std::make_shared<TRestoreResult>();
  const TCmdDevice kind = DocumentKind(s.Document());
  if (std::string problem = ImageConfigProblem(s.Document());
      !problem.empty() || (kind != dvNull && kind != s.Device().DevType())) {
    if (problem.empty()) problem = kImageKindMismatch;
    static_cast<TOpResult&>(*state) = TOpResult::Failed(problem);
    s.Ui().post([done, state] { done(*state); });
    return;
  }
  s.RunChain(
      [&s, options, state](TServiceSession::TDone finish) {
        WithSnapshot(
            s, options,
            [&s](TServiceSession::TDone written) {
              s.Run([&s](TCompleteEvent complete) { s.Device().WriteConfig(std::move(complete)); }, 2, nullptr,
                    [written](const TOpResult& r, TAction&) { written(r); });
            },
            finish, state);
      },
      sink,
      [state, done](const TOpResult& r) {
        static_cast<TOpResult&>(*state) = r;
        done(*state);
      });
}

void ChangeAdminPassword(TServiceSession& s, std::uint32_t password, IProgressSink* sink, TServiceSession::TDone done) {
  s.Run(
      [&s, password](TCompleteEvent complete) {
        s.Device().WriteParam({AdminPasswordRecord(static_cast<std::int32_t>(password))}, std::move(complete));
      },
      2, sink, [&s, password, done](const TOpResult& r, TAction&) {
        // Later signed writes go with the new password.
        if (r.Ok()) s.Device().SetPass(password);
        if (done) done(r);
      });
}

void WriteRegisters(TServiceSession& s, const std::string& line, IProgressSink* sink, TServiceSession::TDone done) {
  s.Run([&s, line](TCompleteEvent complete) { s.Device().WriteRandParam(line, std::move(complete)); }, 2, sink,
        [done](const TOpResult& r, TAction&) {
          if (done) done(r);
        });
}

void WriteParams(TServiceSession& s, TParArray records, IProgressSink* sink,
                 std::function<void(const TOpResult&, const TParArray& written)> done) {
  s.Run([&s, records = std::move(records)](TCompleteEvent complete) { s.Device().WriteParam(records, std::move(complete)); },
        2, sink, [done](const TOpResult& r, TAction& a) {
          // A refused start (another device on the line) comes back on another action: nothing went out.
          const auto* write = dynamic_cast<TActionWriteParam*>(&a);
          if (done) done(r, write ? write->Pars() : TParArray{});
        });
}

}  // namespace kelmar
