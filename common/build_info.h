// What the program was built from, filled in at build time (the link time
// changes with every build, not only when the build is configured).
#pragma once

#include <string>

namespace kelmar {

struct TBuildInfo {
  std::string productName;
  std::string productVersion;
  std::string legalCopyright;
  std::string siteUrl;
  std::string email;
  std::string linkTime;    // "YYYY-MM-DD hh:mm +0300"
  std::string commitDate;  // the same form
  int revision = 0;
  std::string hash;        // 40 hexadecimal digits
};

const TBuildInfo& BuildInfo();

// The four build lines of the About box, with the optional extra texts
// before and after them.
std::string BuildText(const TBuildInfo& info, const std::string& before = {}, const std::string& after = {});
// A program's answer to --version: its name and version, then the build, with
// plain line ends.
std::string VersionText(const std::string& program);

}  // namespace kelmar
