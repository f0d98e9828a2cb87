#include "apps/cli/cli_image.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>

#include "apps/cli/cli_session.h"
#include "apps/cli/json_out.h"
#include "image/xml_tree.h"
#include "model/image_compare.h"

namespace kelmar::cli {

int Diff(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TXmlTree image;
  std::string error;
  if (!image.LoadFromFile(o.file, error)) return Fail(err, error);
  // Declared before the session: a chain given up on may still complete
  // while the session returns the device to working mode.
  bool done = false;
  TErrCode result;
  std::string text;
  std::vector<TImageDifference> diffs;
  std::optional<TCompareImageChain> chain;
  TSession s(o, err);
  const TChainResult r = EnterSetupMode(s, o);
  if (r.err != errOk) return Fail(err, r.text);
  chain.emplace(s.Device());
  chain->Start(image, [&](const TErrCode& e, const std::string& t, const std::vector<TImageDifference>& d) {
    result = e;
    text = t;
    diffs = d;
    done = true;
  });
  if (!s.Wait([&] { return done; })) return Fail(err, s.IdleText());
  if (result != errOk) return Fail(err, text);
  if (o.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const TImageDifference& d : diffs)
      list.push_back({{"what", d.what}, {"register", d.addr}, {"image", d.image}, {"device", d.device}});
    PrintJson(out, {{"equal", diffs.empty()}, {"differences", std::move(list)}});
  } else {
    out << text << "\n";
    for (const TImageDifference& d : diffs)
      out << d.what << (d.addr.empty() ? "" : " (" + d.addr + ")") << ": образ " << d.image << ", устройство "
          << d.device << "\n";
  }
  if (const int left = LeaveIfNeeded(s); left != kExitOk) return left;
  return diffs.empty() ? kExitOk : kExitDevice;
}

}  // namespace kelmar::cli
