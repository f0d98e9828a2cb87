#include "model/log_follower.h"

#include <algorithm>
#include <filesystem>

#include "common/cp1251.h"
#include "common/file_checks.h"
#include "common/path_text.h"
#include "common/platform.h"
#include "device/fuel_actions.h"

namespace kelmar {

namespace {

// Closes the descriptor however the poll ends.
struct TFd {
  int fd;
  ~TFd() {
    if (fd >= 0) platform::CloseFile(fd);
  }
};

constexpr std::size_t kReadBlock = 1 << 20;

}  // namespace

void TLogFollower::SetFile(std::string path, std::uint64_t tailBytes) {
  fPath = std::move(path);
  fOffset = 0;
  fTail = tailBytes;
  fRestart = true;
}

void TLogFollower::Restart() { fRestart = true; }

TLogFollower::TChunk TLogFollower::Poll() {
  TChunk chunk;
  if (fRestart) {
    fRestart = false;
    fOffset = 0;
    chunk.restarted = true;
  }
  if (fPath.empty()) return chunk;
  const TFd f{platform::OpenForReading(PathFromText(fPath))};
  const std::int64_t fileSize = f.fd < 0 ? -1 : platform::FileSize(f.fd);
  if (fileSize < 0) return chunk;
  const auto size = static_cast<std::uint64_t>(fileSize);
  if (size < fOffset) {
    fOffset = 0;
    chunk.restarted = true;
  }
  // The first poll of a long file starts near its end, after a line break.
  bool skipPartial = false;
  if (fTail != 0 && fOffset == 0 && size > fTail) {
    fOffset = size - fTail;
    skipPartial = true;
  }
  fTail = 0;
  std::string pending;  // the start of a line whose end is in the next block
  std::uint64_t pos = fOffset;
  std::string block(kReadBlock, '\0');
  while (pos < size) {
    const std::int64_t n =
        platform::ReadAt(f.fd, block.data(), std::min<std::uint64_t>(kReadBlock, size - pos), pos);
    if (n <= 0) break;
    pos += static_cast<std::uint64_t>(n);
    std::string_view data(block.data(), static_cast<std::size_t>(n));
    if (skipPartial) {
      const std::size_t nl = data.find('\n');
      if (nl == std::string_view::npos) {
        fOffset = pos;
        continue;
      }
      data.remove_prefix(nl + 1);
      skipPartial = false;
    }
    for (std::size_t nl; (nl = data.find('\n')) != std::string_view::npos; data.remove_prefix(nl + 1)) {
      std::string_view line = data.substr(0, nl);
      std::string joined;
      if (!pending.empty()) {
        joined = std::move(pending) + std::string(line);
        pending.clear();
        line = joined;
      }
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      chunk.lines.push_back(Cp1251ToUtf8(line.substr(0, kMaxLineChars)));
    }
    // Only what ends with a line break counts as read.
    pending.append(data);
    fOffset = pos - pending.size();
  }
  return chunk;
}

bool SaveLogCopy(const std::string& from, const std::string& to, std::string& error) {
  std::string bytes;
  return ReadRegularFile(PathFromText(from), kMaxLogCopySize, bytes, error) &&
         WriteFileAtomically(PathFromText(to), bytes, error);
}

namespace {

// Where the delimiter "**" of a text line stands: a word of its own. The
// "******" that stands for hidden bytes in a hex line is not one.
template <class Char>
std::size_t FindDelimiter(std::basic_string_view<Char> line) {
  const auto npos = std::basic_string_view<Char>::npos;
  for (std::size_t at = line.find(Char('*')); at != npos; at = line.find(Char('*'), at + 1)) {
    const bool pair = at + 1 < line.size() && line[at + 1] == Char('*');
    const bool wordStart = at == 0 || line[at - 1] == Char(' ');
    const bool wordEnd = at + 2 >= line.size() || line[at + 2] == Char(' ');
    if (pair && wordStart && wordEnd) return at;
  }
  return npos;
}

}  // namespace

bool TPollLineFilter::Keep(std::string_view line) {
  const std::size_t at = FindDelimiter(line);
  if (at != std::string_view::npos && at <= 1) {
    std::string_view title = line.substr(at + 2);
    while (!title.empty() && title.front() == ' ') title.remove_prefix(1);
    while (!title.empty() && (title.back() == ' ' || title.back() == '\r')) title.remove_suffix(1);
    fInPoll = title == TActionFuelPoll::kLogTitle;
  } else if (at != std::string_view::npos) {
    return true;
  }
  return !(fHide && fInPoll);
}

TLogLineColour LogLineColour(std::u16string_view line) {
  const std::size_t at = FindDelimiter(line);
  if (at == std::u16string_view::npos) return TLogLineColour::Normal;
  return at <= 1 ? TLogLineColour::Blue : TLogLineColour::Gray;
}

std::vector<std::pair<std::size_t, std::size_t>> LogRedMarks(std::u16string_view line) {
  std::vector<std::pair<std::size_t, std::size_t>> marks;
  // Replies only, and only the packet's own command separators: "C0" between
  // the sync letter and the terminator. The same two characters elsewhere
  // (the check value, a byte pair such as "EC 01" of a number) mean nothing.
  std::size_t at = line.find(u" << ");
  if (at == std::u16string_view::npos || FindDelimiter(line) != std::u16string_view::npos) return marks;
  at += 4;
  if (at < line.size() && line[at] == u'[') {  // the byte count, when the log writes it
    const std::size_t close = line.find(u']', at);
    if (close == std::u16string_view::npos) return marks;
    at = close + 1;
  }
  std::u16string chars;  // the packet's characters, and where each stands in the line
  std::vector<std::size_t> where;
  for (; at < line.size(); ++at) {
    const char16_t c = line[at];
    if (c == u' ') continue;
    const bool hex = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
    if (!hex) return marks;
    chars.push_back(c);
    where.push_back(at);
  }
  const auto digit = [&chars](std::size_t k) { return chars[k] >= u'0' && chars[k] <= u'9'; };
  // Header "D" and three digits, then the address (digits and "E").
  if (chars.size() < 5 || chars[0] != u'D' || !digit(1) || !digit(2) || !digit(3)) return marks;
  std::size_t k = 4;
  while (k < chars.size() && (digit(k) || chars[k] == u'E')) ++k;
  if (k >= chars.size() || (chars[k] != u'A' && chars[k] != u'B')) return marks;
  for (++k; k + 1 < chars.size() && chars[k] != u'D'; ++k) {
    if (chars[k] != u'C' || chars[k + 1] != u'0') continue;
    marks.emplace_back(where[k], where[k + 1] - where[k] + 1);
    ++k;
  }
  return marks;
}

}  // namespace kelmar
