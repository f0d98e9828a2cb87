/*
 * Compares a device image file with the connected device for the diff command. The image is loaded
 * first, then setup mode is entered and CompareImage runs asynchronously. Its callback packs the
 * status, the list of differences and any note that the image is of another device into one
 * TCompared for Await. The exit code is kExitOk when equal and kExitDevice when differences were
 * found. Every failure, including the return to working mode, becomes kExitDiffTrouble through
 * Trouble, so a script can tell "differs" from "could not compare".
 */
#include "apps/cli/cli_image.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>

#include "apps/cli/cli_run.h"
#include "apps/cli/json_out.h"
#include "image/xml_tree.h"
#include "session/device_writes.h"
#include "session/image_ops.h"

namespace kelmar::cli {

namespace {

// A failure of diff, told as any other; its exit code is not "differs".
int Trouble(int told) { return told == kExitOk ? kExitOk : kExitDiffTrouble; }

}  // namespace

int Diff(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TXmlTree image;
  std::string error;
  if (!image.LoadFromFile(o.file, error)) return Trouble(FailOnFile(err, o.file, error));
  TCliRun s(o, err);
  const TEnterResult r = EnterSetupMode(s, o);
  if (!r.Ok()) return Trouble(Fail(err, r.text));
  // Extends TOpResult so Await can carry the differences and the other-device note along with the
  // status.
  struct TCompared : TOpResult {
    std::vector<TImageDifference> diffs;
    std::string otherDevice;
  };
  const TCompared c = s.Await<TCompared>([&](auto done) {
    CompareImage(s.Service(), image, s.Sink(),
                 [done, &s, &image](const TOpResult& r, const std::vector<TImageDifference>& d) {
                   TCompared c;
                   static_cast<TOpResult&>(c) = r;
                   c.diffs = d;
                   // Worked out even when the comparison finds nothing, and printed before the
                   // summary text.
                   c.otherDevice = ImageOfOtherDevice(s.Service(), image);
                   done(c);
                 });
  });
  if (!c.Ok()) return Trouble(Fail(err, c.text));
  // Compared all the same: the user may mean a replaced controller.
  const std::string other = c.otherDevice;
  const std::string& text = c.text;
  const std::vector<TImageDifference>& diffs = c.diffs;
  if (o.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const TImageDifference& d : diffs)
      list.push_back({{"what", d.what}, {"register", d.addr}, {"image", d.image}, {"device", d.device}});
    // Both devices named, as the text's first line does when they differ.
    nlohmann::json imageId = nullptr;
    // When image.ID() throws or gives a non-positive id, imageId stays null instead of failing the
    // diff.
    try {
      if (const std::int64_t id = image.ID(); id > 0) imageId = id;
    } catch (const std::exception&) {
    }
    PrintJson(out, {{"equal", diffs.empty()}, {"id", r.id}, {"imageId", std::move(imageId)}, {"differences", std::move(list)}});
  } else {
    if (!other.empty()) out << other << "\n";
    out << text << "\n";
    for (const TImageDifference& d : diffs)
      out << d.what << (d.addr.empty() ? "" : " (" + d.addr + ")") << ": образ " << d.image << ", устройство "
          << d.device << "\n";
  }
  // A failed return to working mode outranks the comparison's result.
  if (const int left = LeaveIfNeeded(s); left != kExitOk) return Trouble(left);
  return diffs.empty() ? kExitOk : kExitDevice;
}

}  // namespace kelmar::cli
