/*
 * Draws progress on one stderr line that is redrawn with a carriage return and an erase-to-end
 * escape, skips repeated text, and clears the line before other output follows.
 */
#include "apps/cli/progress_line.h"

#include <unistd.h>

#include <ostream>

namespace kelmar::cli {

void TProgressLine::Show(const std::string& text) {
  if (!enabled_ || text == last_) return;
  last_ = text;
  shown_ = true;
  err_ << "\r" << text << "\033[K" << std::flush;  // erase the rest of a longer previous line
}

void TProgressLine::Show(const TProgressInfo& info) {
  // Abort queries draw nothing; a negative percent means text only, and a percent of 150 shows as
  // 100 %.
  if (info.Progress == TProgressInfo::kAbortQuery) return;
  if (info.Progress < 0) {
    Show(info.Text);
    return;
  }
  Show(info.Text + " " + std::to_string(info.Progress > 100 ? 100 : info.Progress) + " %");
}

void TProgressLine::Clear() {
  if (!shown_) return;
  err_ << "\r\033[K" << std::flush;
  shown_ = false;
  last_.clear();
}

bool ProgressWanted(bool json) { return !json && isatty(STDERR_FILENO) == 1; }

}  // namespace kelmar::cli
