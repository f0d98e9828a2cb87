#include "session/image_ops.h"

#include <memory>

namespace kelmar {

void SaveImage(TServiceSession& s, TSaveImageChain& chain, const std::string& file, bool readsDevice,
               IProgressSink* sink, TServiceSession::TDone done) {
  s.RunChain(
      [&chain, file](TServiceSession::TDone finish) {
        chain.Start(file, [finish](const TErrCode& e, const std::string& text) { finish(TOpResult{e, text}); });
      },
      sink, std::move(done), readsDevice);
}

void CompareImage(TServiceSession& s, TCompareImageChain& chain, TXmlTree& image, IProgressSink* sink,
                  std::function<void(const TOpResult&, const std::vector<TImageDifference>&)> done) {
  auto diffs = std::make_shared<std::vector<TImageDifference>>();
  s.RunChain(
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
