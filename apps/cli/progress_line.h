// One line of progress on stderr, redrawn in place: drawn only on a terminal
// and never in JSON mode, so scripts and pipes see only the results.
#pragma once

#include <iosfwd>
#include <string>

#include "common/records.h"

namespace kelmar::cli {

class TProgressLine {
 public:
  TProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
  ~TProgressLine() { Clear(); }
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  bool Enabled() const { return enabled_; }
  void Show(const std::string& text);
  // An action's progress event: its text and percent (or only the text
  // while the action cannot tell how far it is).
  void Show(const TProgressInfo& info);
  // Removes the line, so what follows starts on a clean line.
  void Clear();

 private:
  std::ostream& err_;
  bool enabled_;
  bool shown_ = false;
  std::string last_;
};

// True when the stream for progress is a terminal and the output is not JSON.
bool ProgressWanted(bool json);

}  // namespace kelmar::cli
