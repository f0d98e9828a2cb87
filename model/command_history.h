// The terminal's command history, as shells keep it: Up walks back through
// the lines sent, Down forward again and finally back to the line that was
// being typed. A line sent twice in a row is kept once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kelmar {

class TCommandHistory {
 public:
  static constexpr std::size_t kMaxLines = 200;

  // A sent line; the walk starts again from the newest.
  void Add(const std::string& line);
  // The line to show after Up or Down; current is what the field holds now.
  std::string Up(const std::string& current);
  std::string Down(const std::string& current);

  const std::vector<std::string>& Lines() const { return fLines; }

 private:
  std::vector<std::string> fLines;
  std::size_t fPos = 0;  // == fLines.size(): at the line being typed
  std::string fDraft;
};

}  // namespace kelmar
