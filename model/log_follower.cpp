#include "model/log_follower.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/cp1251.h"

namespace kelmar {

namespace {

// Closes the descriptor however the poll ends.
struct TFd {
  int fd;
  ~TFd() {
    if (fd >= 0) ::close(fd);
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
  const TFd f{::open(fPath.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return chunk;
  const auto size = static_cast<std::uint64_t>(st.st_size);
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
    const ssize_t n = ::pread(f.fd, block.data(), std::min<std::uint64_t>(kReadBlock, size - pos),
                              static_cast<off_t>(pos));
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
  namespace fs = std::filesystem;
  const fs::path temp = fs::path(to).concat(".part");
  std::error_code ec;
  if (fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec) && (fs::rename(temp, to, ec), !ec))
    return true;
  error = ec.message();  // the system's own words for what went wrong
  std::error_code ignored;
  fs::remove(temp, ignored);
  return false;
}

TLogLineColour LogLineColour(std::u16string_view line) {
  const std::size_t at = line.find(u"**");
  if (at == std::u16string_view::npos) return TLogLineColour::Normal;
  return at <= 1 ? TLogLineColour::Blue : TLogLineColour::Gray;
}

std::vector<std::pair<std::size_t, std::size_t>> LogRedMarks(std::u16string_view line) {
  std::vector<std::pair<std::size_t, std::size_t>> marks;
  for (std::u16string_view mark : {std::u16string_view(u"C0"), std::u16string_view(u"C 0")})
    for (std::size_t at = line.find(mark); at != std::u16string_view::npos; at = line.find(mark, at + 1))
      marks.emplace_back(at, mark.size());
  return marks;
}

}  // namespace kelmar
