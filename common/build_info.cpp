/*
 * Builds the build record once, on first call, from build-time macros and externally generated
 * link and commit facts, and turns it into text. BuildText writes the About-box lines with CR LF
 * breaks. VersionText goes through BuildText and then turns each CR LF into a plain LF.
 */
#include "common/build_info.h"

namespace kelmar {

namespace generated {
extern const char* const kLinkTime;
extern const char* const kCommitDate;
extern const int kRevision;
extern const char* const kHash;
}  // namespace generated

const TBuildInfo& BuildInfo() {
  static const TBuildInfo info{
      "Настройка \"Орвекс 740\"",
      KELMAR_PRODUCT_VERSION,
      KELMAR_LEGAL_COPYRIGHT,
      KELMAR_SITE_URL,
      KELMAR_EMAIL,
      generated::kLinkTime,
      generated::kCommitDate,
      generated::kRevision,
      generated::kHash,
  };
  return info;
}

std::string BuildText(const TBuildInfo& info, const std::string& before, const std::string& after) {
  std::string text;
  if (!before.empty()) text += before + "\r\n";
  // The hash is cut to its first 12 characters; substr keeps a shorter hash whole.
  text += "Build: " + info.linkTime + "\r\nCommit: " + info.commitDate + "\r\nRevision: " +
          std::to_string(info.revision) + "\r\nHash: " + info.hash.substr(0, 12);
  if (!after.empty()) text += "\r\n" + after;
  return text;
}

std::string VersionText(const std::string& program) {
  const TBuildInfo& b = BuildInfo();
  std::string text = program + " " + b.productVersion + "\n" + BuildText(b);
  // Each CR LF pair is replaced by a single LF, searching again from the front until none is left;
  // one more LF is then appended at the end.
  for (std::size_t p; (p = text.find("\r\n")) != std::string::npos;) text.replace(p, 2, "\n");
  return text + "\n";
}

}  // namespace kelmar
