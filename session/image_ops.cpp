#include "session/image_ops.h"

#include <memory>

#include "parsinfo/param_list.h"
#include "session/held_channel.h"
#include "session/session_internal.h"

namespace kelmar {

bool SaveReadsConfiguration(TServiceSession& s) { return !s.Info().IsRead || s.Info().Stale; }

void ForgetSavedReads(TServiceSession& s) { TSessionInternal::SaveChain(s).Reset(); }

void SaveImage(TServiceSession& s, const std::string& file, IProgressSink* sink, TServiceSession::TDone done,
               TSaveSteps steps) {
  TSaveImageChain& chain = TSessionInternal::SaveChain(s);
  const bool readsConfig = SaveReadsConfiguration(s);
  const bool readsDevice = readsConfig || !s.Params().IsRead();
  // What the configuration page shows is what the document holds.
  chain.SetConfigRead(!readsConfig);
  chain.BeforeRead = [before = steps.beforeRead](const std::string& what) {
    if (before) before(what, what == "Чтение конфигурации");
  };
  chain.AfterConfigRead = std::move(steps.afterConfigRead);
  chain.AfterParamsRead = std::move(steps.afterParamsRead);
  RunHeldChain(
      s,
      [&chain, file](TServiceSession::TDone finish) {
        chain.Start(file, [finish](const TErrCode& e, const std::string& text) { finish(TOpResult{e, text}); });
      },
      sink,
      [&s, &chain, done = std::move(done)](const TOpResult& r) {
        if (!r.Ok()) s.Info().IsRead = chain.ConfigRead();
        if (done) done(r);
      },
      readsDevice);
}

void CompareImage(TServiceSession& s, TXmlTree& image, IProgressSink* sink,
                  std::function<void(const TOpResult&, const std::vector<TImageDifference>&)> done) {
  TCompareImageChain& chain = TSessionInternal::CompareChain(s);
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
