/*
 * Runs image saves and comparisons as held chains on chains the session owns. SaveImage chooses
 * what to read from the summary and the catalogue and wires the caller's steps into the chain. The
 * channel is held only when something must be read. CompareImage collects the differences in a
 * shared vector that is handed to done.
 */
#include "session/image_ops.h"

#include <memory>

#include "image/xml_tree.h"
#include "parsinfo/param_list.h"
#include "session/held_channel.h"
#include "session/session_internal.h"

namespace kelmar {

bool SaveReadsConfiguration(TServiceSession& s) {
  // The configuration read also writes the image's identification (ID, kind,
  // protocol): a kind without a configuration counts as read but still needs it.
  return !s.Info().IsRead || s.Info().Stale || s.Document().DevTypeName().empty();
}

void ForgetSavedReads(TServiceSession& s) { TSessionInternal::SaveChain(s).Reset(); }

void SaveImage(TServiceSession& s, const std::string& file, IProgressSink* sink, TServiceSession::TDone done,
               TSaveSteps steps) {
  TSaveImageChain& chain = TSessionInternal::SaveChain(s);
  const bool readsConfig = SaveReadsConfiguration(s);
  // When false, the chain runs with exchanges off: only the file is written and no channel is
  // held.
  const bool readsDevice = readsConfig || !s.Params().IsRead();
  // What the configuration page shows is what the document holds.
  chain.SetConfigRead(!readsConfig);
  chain.BeforeRead = [before = steps.beforeRead](const std::string& what) {
    // first is true only for the configuration read, matched by its name.
    if (before) before(what, what == "Чтение конфигурации");
  };
  chain.AfterConfigRead = [&s, after = std::move(steps.afterConfigRead)] {
    // The summary is refreshed from the document before the caller's step shows it.
    TSessionInternal::SummarizeDocument(s);
    if (after) after();
  };
  chain.AfterParamsRead = std::move(steps.afterParamsRead);
  RunHeldChain(
      s,
      [&chain, file](TServiceSession::TDone finish) {
        chain.Start(file, [finish](const TErrCode& e, const std::string& text) { finish(TOpResult{e, text}); });
      },
      sink,
      [&s, &chain, done = std::move(done)](const TOpResult& r) {
        // On failure, IsRead records whether the chain read the configuration, so the next
        // SaveReadsConfiguration decides from that.
        if (!r.Ok()) TSessionInternal::Info(s).IsRead = chain.ConfigRead();
        if (done) done(r);
      },
      readsDevice);
}

void CompareImage(TServiceSession& s, TXmlTree& image, IProgressSink* sink,
                  std::function<void(const TOpResult&, const std::vector<TImageDifference>&)> done) {
  TCompareImageChain& chain = TSessionInternal::CompareChain(s);
  // Shared by the chain's callback and the final done; it stays empty if the chain ends before
  // reporting differences.
  auto diffs = std::make_shared<std::vector<TImageDifference>>();
  RunHeldChain(
      s,
      [&chain, &image, diffs](TServiceSession::TDone finish) {
        chain.Start(image, [finish, diffs](const TErrCode& e, const std::string& text,
                                           const std::vector<TImageDifference>& d) {
          *diffs = d;
          finish(TOpResult{e, text});
        });
      },
      sink, [diffs, done = std::move(done)](const TOpResult& r) { done(r, *diffs); });
}

}  // namespace kelmar
