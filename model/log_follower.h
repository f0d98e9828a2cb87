// Following the exchange log while the worker appends to it: each poll reads
// only the bytes added since the last one, and only whole lines (the line
// being written waits for its end). Lines are code page 1251 and reach the
// viewer as UTF-8, cut at 350 characters. A file that became shorter (the
// log was emptied) is read again from its start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelmar {

class TLogFollower {
 public:
  static constexpr std::size_t kMaxLineChars = 350;

  struct TChunk {
    std::vector<std::string> lines;  // UTF-8, without line ends
    bool restarted = false;          // what was shown before is gone
  };

  // The file to follow. Reading starts at its beginning, or with tailBytes
  // set at the first whole line of its last tailBytes bytes (a viewer that
  // keeps only the newest lines need not read a long log from its start).
  void SetFile(std::string path, std::uint64_t tailBytes = 0);
  const std::string& File() const { return fPath; }
  // Starts again from the beginning at the next poll (after the log was emptied).
  void Restart();
  // What was appended since the last poll; nothing while no file is set or
  // the file cannot be read.
  TChunk Poll();
  std::uint64_t Offset() const { return fOffset; }

 private:
  std::string fPath;
  std::uint64_t fOffset = 0;
  std::uint64_t fTail = 0;
  bool fRestart = false;
};

// "Сохранить в файл...": copies the log to `to`, replacing an existing file
// only once the copy is complete; false with the reason in the user's words.
// The largest exchange log a copy is made of.
inline constexpr std::uintmax_t kMaxLogCopySize = 1024ull * 1024 * 1024;
bool SaveLogCopy(const std::string& from, const std::string& to, std::string& error);

// How the viewer draws a log line: the event marker "**" at character
// position 1 or 2 is blue, further right gray, none the normal colour.
enum class TLogLineColour { Normal, Blue, Gray };
TLogLineColour LogLineColour(std::u16string_view line);
// "Скрывать опрос": the dispensing poll's exchanges leave the view (the file
// keeps them). A poll is its description line and every request, reply and
// noise line after it up to the next description line; timed event lines
// (the port opened or closed) always show.
class TPollLineFilter {
 public:
  // Starts again, as for a log read from its beginning.
  void SetHide(bool on) {
    fHide = on;
    fInPoll = false;
  }
  bool Hiding() const { return fHide; }
  // Each line in the order of the log (UTF-8): false for a line to leave out.
  bool Keep(std::string_view line);

 private:
  bool fHide = false;
  bool fInPoll = false;
};

// Where a reply's command separators stand in the line (start, length; "C0"
// within a byte or "C 0" across two), drawn red on top.
std::vector<std::pair<std::size_t, std::size_t>> LogRedMarks(std::u16string_view line);

}  // namespace kelmar
