/*
 * Puts the rules for user-named files into effect: reading a bounded regular file, checking output
 * targets and their folders, and writing whole files through a temporary file and a rename.
 * WriteFileAtomically ties these together. It resolves links with FollowLinks, refuses bad targets
 * through OutputTargetProblem and OutputFolderProblem, and creates a temporary file beside the
 * target. It then writes and syncs that file, renames it over the target, and syncs the folder.
 * Each failure becomes a user text through FileErrorText, from the errno saved at the step that
 * failed.
 */
#include "common/file_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "common/path_text.h"
#include "common/platform.h"

namespace kelmar {

namespace {

std::string Quoted(const std::filesystem::path& fn) { return "\"" + PathText(fn) + "\""; }

std::string NotRegularText(const std::filesystem::path& fn, bool isFolder) {
  if (isFolder) return "Файл " + Quoted(fn) + " является папкой";
  return "Файл " + Quoted(fn) + " не является обычным файлом";
}

// A write may take fewer bytes than asked. The loop resumes after the written prefix and retries
// on EINTR. A zero return counts as failure, so the loop cannot spin.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A new file next to fn, so the final rename stays within one file system.
int CreateTempBeside(const std::filesystem::path& fn, std::filesystem::path& tmp) {
  // Example: "a.img" in process 42 first tries ".a.img.tmp-42-0". The atomic counter keeps threads
  // of one process apart, and the process id keeps processes apart. Only EEXIST moves on to the
  // next number. Any other failure returns the negative descriptor, with errno as the create left
  // it.
  static std::atomic<unsigned> counter{0};
  while (true) {
    tmp = fn;
    tmp.replace_filename(PathFromText("." + PathText(fn.filename()) + ".tmp-" +
                                      std::to_string(platform::ProcessId()) + "-" +
                                      std::to_string(counter++)));
    const int fd = platform::CreateNewForWriting(tmp);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
}

}  // namespace

std::string FileErrorText(const std::filesystem::path& fn, int error) {
  // Asked before the switch, because the out-of-space test is left to the platform layer rather
  // than a fixed errno case.
  if (platform::IsOutOfSpace(error)) return "Недостаточно места на диске для файла " + Quoted(fn);
  switch (error) {
    case ENOENT: return "Файл " + Quoted(fn) + " не найден";
    case EACCES:
    case EPERM: return "Нет доступа к файлу " + Quoted(fn);
    case EISDIR: return "Файл " + Quoted(fn) + " является папкой";
    case ENOTDIR: return "Путь к файлу " + Quoted(fn) + " проходит через файл, а не через папку";
    case ENAMETOOLONG: return "Слишком длинное имя файла " + Quoted(fn);
    case ELOOP: return "Путь к файлу " + Quoted(fn) + " содержит кольцевые ссылки";
    case EFBIG: return "Файл " + Quoted(fn) + " слишком велик для записи";
    case EROFS: return "Файл " + Quoted(fn) + " находится на диске только для чтения";
    default: return "Ошибка доступа к файлу " + Quoted(fn) + " (код " + std::to_string(error) + ")";
  }
}

bool ReadRegularFile(const std::filesystem::path& fn, std::uintmax_t maxBytes, std::string& bytes,
                     std::string& err) {
  bytes.clear();
  // Non-blocking: opening a FIFO without a writer must not hang.
  const int fd = platform::OpenForReading(fn);
  if (fd < 0) {
    err = FileErrorText(fn, errno);
    return false;
  }
  // fstat uses the open descriptor, not the path, so the type checked is that of the file actually
  // opened.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    err = FileErrorText(fn, errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    err = NotRegularText(fn, S_ISDIR(st.st_mode));
    ::close(fd);
    return false;
  }
  // Shared by both size checks. With kMaxImageFileSize the text reads "больше 4096 КБ". It closes
  // the descriptor before returning false.
  const auto tooLarge = [&] {
    err = "Файл " + Quoted(fn) + " слишком велик (больше " + std::to_string(maxBytes / 1024) + " КБ)";
    ::close(fd);
    return false;
  };
  // Checked before any read, so a file that is too large is refused unread. The reserve then sizes
  // the buffer from the stat.
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) return tooLarge();
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<std::size_t>(n));
      // A file that grows past its stat size during the read is still caught. Here bytes keeps
      // what was read so far.
      if (bytes.size() > maxBytes) return tooLarge();  // it grew while read
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      err = FileErrorText(fn, errno);
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

std::string OutputTargetProblem(const std::filesystem::path& fn) {
  std::error_code ec;
  // status follows links, so a link is judged by the file it names. Its error code goes to ec
  // instead of throwing.
  const auto status = std::filesystem::status(fn, ec);
  // Absent (or unreachable: the write tells why).
  if (ec || status.type() == std::filesystem::file_type::not_found) return {};
  if (status.type() == std::filesystem::file_type::regular) return {};
  return NotRegularText(fn, status.type() == std::filesystem::file_type::directory);
}

std::string OutputFolderProblem(const std::filesystem::path& fn) {
  const std::filesystem::path folder = fn.parent_path();
  // A bare file name means the current folder, which is accepted without a check.
  if (folder.empty()) return {};
  std::error_code ec;
  const auto status = std::filesystem::status(folder, ec);
  // Tested before ec, because a missing folder also reports an error code.
  if (status.type() == std::filesystem::file_type::not_found) return "Папка " + Quoted(folder) + " не существует";
  // Unreachable for another reason: the write tells why.
  if (ec || status.type() == std::filesystem::file_type::directory) return {};
  return "Путь к файлу " + Quoted(fn) + " проходит через файл, а не через папку";
}

bool IsStandardOutput(const std::filesystem::path& fn) { return fn == "-"; }

std::filesystem::path FollowLinks(const std::filesystem::path& fn) {
  std::filesystem::path target = fn;
  // As the system does: a ring of links ends somewhere, and the write then says why.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec)) || ec) break;
    const std::filesystem::path link = std::filesystem::read_symlink(target, ec);
    if (ec) break;
    // A relative target is resolved against the link's own folder, e.g. a link /d/a pointing to b
    // gives /d/b.
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  return target;
}

bool WriteFileAtomically(const std::filesystem::path& given, std::string_view bytes,
                         std::string& err) {
  if (IsStandardOutput(given)) {
    // Flushing is part of success, so a write error buffered by stdio is still reported.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
    if (!ok) err = "Не удалось записать данные в стандартный вывод";
    return ok;
  }
  // A link keeps being a link: the file it names is what gets replaced.
  const std::filesystem::path fn = FollowLinks(given);
  // A device node, a folder or a FIFO in the file's place is never replaced,
  // nor is a missing folder made.
  if (err = OutputTargetProblem(fn); !err.empty()) return false;
  // Each check sets err, and a non-empty text stops the write before any file is created.
  if (err = OutputFolderProblem(fn); !err.empty()) return false;
  std::filesystem::path tmp;
  const int fd = CreateTempBeside(fn, tmp);
  if (fd < 0) {
    err = FileErrorText(fn, errno);
    return false;
  }
  // The data is synced before the rename, so the name never points to a file whose bytes have not
  // reached the disk. errno is saved at once, because close and rename may change it.
  bool ok = WriteAll(fd, bytes) && platform::SyncToDisk(fd);
  int error = ok ? 0 : errno;
  // A failing close can still lose written data, so it fails the write. Its errno is kept only if
  // nothing failed earlier.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // The rename is reached only when the temporary file is complete, so the old target stays as it
  // was on every earlier failure.
  if (ok && !platform::RenameReplacing(tmp, fn)) {
    ok = false;
    error = errno;
  }
  // The rename itself reaches the disk with the folder.
  if (ok) platform::SyncFolder(fn.has_parent_path() ? fn.parent_path() : std::filesystem::path("."));
  // Only the temporary file is removed. The target was never replaced on any path that reaches
  // here.
  if (!ok) {
    platform::RemoveFile(tmp);
    err = FileErrorText(fn, error);
  }
  return ok;
}

}  // namespace kelmar
