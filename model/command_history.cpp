/*
 * Keeps up to kMaxLines sent lines and drops the oldest first. fPos indexes the line shown; fPos
 * equal to the line count means the draft, which the first Up saves and the last Down returns.
 */
#include "model/command_history.h"

namespace kelmar {

void TCommandHistory::Add(const std::string& line) {
  if (!line.empty() && (fLines.empty() || fLines.back() != line)) {
    fLines.push_back(line);
    if (fLines.size() > kMaxLines) fLines.erase(fLines.begin());
  }
  fPos = fLines.size();
  fDraft.clear();
}

std::string TCommandHistory::Up(const std::string& current) {
  if (fPos == 0) return current;
  if (fPos == fLines.size()) fDraft = current;
  return fLines[--fPos];
}

std::string TCommandHistory::Down(const std::string& current) {
  if (fPos >= fLines.size()) return current;
  ++fPos;
  return fPos == fLines.size() ? fDraft : fLines[fPos];
}

}  // namespace kelmar
