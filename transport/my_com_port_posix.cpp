// The port on a terminal device: termios for the line, poll() for the read
// time-outs, flock and TIOCEXCL for exclusive use.
#include "transport/my_com_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "transport/dcb_termios.h"
#include "transport/port_error.h"

namespace kelmar {

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool BaudConstant(std::uint32_t baud, speed_t& out) {
  static constexpr std::pair<std::uint32_t, speed_t> kSpeeds[] = {
      {0, B0},         {50, B50},       {75, B75},         {110, B110},       {134, B134},
      {150, B150},     {200, B200},     {300, B300},       {600, B600},       {1200, B1200},
      {1800, B1800},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
      {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
      {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000}};
  for (const auto& [rate, c] : kSpeeds) {
    if (rate == baud) {
      out = c;
      return true;
    }
  }
  return false;
}

// Waits up to ms for input (ms < 0: no limit). 1: readable, 0: time-out,
// -1: the port failed, with err set.
int WaitReadable(int fd, long long ms, int& err) {
  pollfd pfd{fd, POLLIN, 0};
  const auto start = Clock::now();
  while (true) {
    const long long left = ms < 0 ? -1 : std::max(0LL, ms - MsSince(start));
    const int rc = ::poll(&pfd, 1, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return err = errno, -1;
    if (rc == 0) return 0;
    if (pfd.revents & POLLIN) return 1;
    // Hung up or failed without data: the port is gone.
    return err = EIO, -1;
  }
}

// One non-blocking read of what is there; -1 when the port failed, with err set.
long ReadAvailable(int fd, char* buffer, std::size_t size, int& err) {
  while (true) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n > 0) return n;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return 0;
    if (n < 0) return err = errno, -1;
    // In raw mode an empty read means "nothing yet", unless the line hung up.
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)))
      return err = EIO, -1;
    return 0;
  }
}

}  // namespace

std::string TMyComPort::DevicePath(const std::string& name) {
  return name.find('/') == std::string::npos ? "/dev/" + name : name;
}

std::string TMyComPort::NodeIdentity(const std::string& name) {
  struct stat st {};
  if (::stat(DevicePath(name).c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? "" : kNodePresent;
  // The node made anew has a new change time, even with the same numbers.
  return std::to_string(st.st_rdev) + ':' + std::to_string(st.st_ino) + ':' + std::to_string(st.st_ctim.tv_sec) +
         '.' + std::to_string(st.st_ctim.tv_nsec);
}

std::string TMyComPort::ShownName(const std::string& name) { return DevicePath(name); }

bool TMyComPort::Fail(int systemError) {
  lastErrCode_ = static_cast<std::uint32_t>(PortErrorFromSystem(systemError));
  return false;
}

bool TMyComPort::Open(const std::string& comPort, bool autoApply) {
  if (Opened()) Close();
  port_ = comPort;
  if (comPort.empty()) {
    lastErrCode_ = kPortNotFound;
    return false;
  }
  const int fd = ::open(DevicePath(comPort).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  // A terminal that refuses the exclusive lock is held by someone else. The
  // lock also covers root, whom TIOCEXCL lets through.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return Fail(err == EWOULDBLOCK ? EBUSY : err);
  }
  termios probe{};
  if (::tcgetattr(fd, &probe) != 0) {
    const int err = errno;
    ::close(fd);
    return Fail(err);
  }
  ::ioctl(fd, TIOCEXCL);
  handle_ = fd;
  if (autoApply && !ApplyConfig()) {
    const std::uint32_t code = lastErrCode_;
    Close();
    lastErrCode_ = code;
    return false;
  }
  return true;
}

bool TMyComPort::Close() {
  if (!Opened()) return true;
  // Only what came in is dropped: purging the output would discard the last
  // request written without waiting (a ping, a mode command) before it is out.
  ClearRxBuffer();
  const int fd = static_cast<int>(handle_);
  ::ioctl(fd, TIOCNXCL);
  // The descriptor is released whatever close reports.
  const int rc = ::close(fd);
  handle_ = kNoHandle;
  return rc == 0 || Fail(errno);
}

bool TMyComPort::ApplyBuffers() {
  // The driver's queues are fixed on this system; nothing to size.
  (void)inBuffer_;
  (void)outBuffer_;
  return Opened() || Fail(EBADF);
}

bool DcbToTermios(const TMyDCB& dcb, termios& t) {
  speed_t speed;
  if (dcb.ByteSize < 5 || dcb.ByteSize > 8 || !BaudConstant(dcb.BaudRate, speed)) return false;
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= kSizes[dcb.ByteSize - 5];
  switch (dcb.Parity) {
    case parNone: break;
    case parOdd: t.c_cflag |= PARENB | PARODD; break;
    case parEven: t.c_cflag |= PARENB; break;
    case parMark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case parSpace: t.c_cflag |= PARENB | CMSPAR; break;
  }
  if (dcb.StopBits != stopOne) t.c_cflag |= CSTOPB;
  if (dcb.OutxCtsFlow) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (dcb.OutX) t.c_iflag |= IXON;
  if (dcb.InX) t.c_iflag |= IXOFF;
  // Reads never block in the driver: the port waits with poll().
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return ::cfsetispeed(&t, speed) == 0 && ::cfsetospeed(&t, speed) == 0;
}

bool TMyComPort::ApplyParams() {
  if (!Opened()) return Fail(EBADF);
  const int fd = static_cast<int>(handle_);
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return Fail(errno);
  if (!DcbToTermios(dcb_, t)) return Fail(EINVAL);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    // A pseudo-terminal always keeps 8 data bits without parity, and the C
    // library reports that as EINVAL although the rest was applied.
    termios got{};
    const int err = errno;
    if (err != EINVAL || ::tcgetattr(fd, &got) != 0 || ::cfgetospeed(&got) != ::cfgetospeed(&t) ||
        (got.c_cflag & CSTOPB) != (t.c_cflag & CSTOPB) || (got.c_lflag & ICANON))
      return Fail(err);
  }
  // Hold DTR and RTS as the settings say. A pseudo-terminal has no modem
  // lines, so a refusal here is not a failure of the settings.
  for (const auto& [line, on] : {std::pair{TIOCM_DTR, dcb_.DtrControl == lineEnabled},
                                 std::pair{TIOCM_RTS, dcb_.RtsControl == lineEnabled}}) {
    int bits = line;
    ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
  }
  return true;
}

bool TMyComPort::ApplyTimeouts() {
  // Time-outs are applied by each read and write.
  return Opened() || Fail(EBADF);
}

namespace {
int Flush(std::intptr_t handle, int queue) { return ::tcflush(static_cast<int>(handle), queue); }
}  // namespace

// Output is never discarded: a write is over only when its bytes are on the
// line, and a purge of the output would clip a request still going out (on a
// pseudo-terminal it even drops what the far end has not read yet).
bool TMyComPort::ClearBuffers() { return ClearRxBuffer(); }
bool TMyComPort::ClearRxBuffer() {
  return (Opened() || Fail(EBADF)) && (Flush(handle_, TCIFLUSH) == 0 || Fail(errno));
}
bool TMyComPort::ClearTxBuffer() {
  return (Opened() || Fail(EBADF)) && (Flush(handle_, TCOFLUSH) == 0 || Fail(errno));
}

std::size_t TMyComPort::WriteBuffer(const void* buffer, std::size_t size) {
  if (!Opened()) return Fail(EBADF), 0;
  const int fd = static_cast<int>(handle_);
  const auto* p = static_cast<const char*>(buffer);
  const long long limit = static_cast<long long>(cto_.WriteTotalTimeoutMultiplier) * size +
                          cto_.WriteTotalTimeoutConstant;
  const bool unlimited = cto_.WriteTotalTimeoutMultiplier == 0 && cto_.WriteTotalTimeoutConstant == 0;
  const auto start = Clock::now();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Fail(errno), 0;
    const long long left = unlimited ? -1 : limit - MsSince(start);
    if (!unlimited && left <= 0) break;  // time-out: report what went out
    pollfd pfd{fd, POLLOUT, 0};
    const int rc = ::poll(&pfd, 1, static_cast<int>(left));
    if (rc < 0 && errno != EINTR) return Fail(errno), 0;
    if (rc > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) return Fail(EIO), 0;
  }
  // Done when the bytes have left: the reply time-out runs from there.
  while (done > 0 && ::tcdrain(fd) != 0) {
    if (errno != EINTR) return Fail(errno), 0;
  }
  return done;
}

std::size_t TMyComPort::ReadBuffer(void* buffer, std::size_t size) {
  if (!Opened()) return Fail(EBADF), 0;
  if (size == 0) return 0;
  const int fd = static_cast<int>(handle_);
  char* p = static_cast<char*>(buffer);
  const TCommTimeouts& t = cto_;
  int err = 0;
  // Records a failure of the helpers below; a failed read gives 0 bytes.
  auto got = [&](long n) -> std::size_t { return n < 0 ? (Fail(err), 0) : static_cast<std::size_t>(n); };

  if (t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == 0 &&
      t.ReadTotalTimeoutConstant == 0) {
    return got(ReadAvailable(fd, p, size, err));
  }
  if (t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == kMaxDword &&
      t.ReadTotalTimeoutConstant != kMaxDword) {
    const long first = ReadAvailable(fd, p, size, err);
    if (first != 0) return got(first);
    const int rc = WaitReadable(fd, t.ReadTotalTimeoutConstant, err);
    if (rc <= 0) return got(rc);
    return got(ReadAvailable(fd, p, size, err));
  }

  // General case: a total limit for the whole read and a limit between bytes.
  const bool totalLimited = t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0;
  const long long total = static_cast<long long>(t.ReadTotalTimeoutMultiplier) * size +
                          t.ReadTotalTimeoutConstant;
  const auto start = Clock::now();
  std::size_t done = 0;
  while (done < size) {
    long long wait = totalLimited ? total - MsSince(start) : -1;
    if (totalLimited && wait <= 0) break;
    if (done > 0 && t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != kMaxDword)
      wait = wait < 0 ? t.ReadIntervalTimeout : std::min<long long>(wait, t.ReadIntervalTimeout);
    const int rc = WaitReadable(fd, wait, err);
    if (rc < 0) return got(rc);
    if (rc == 0) break;
    const long n = ReadAvailable(fd, p + done, size - done, err);
    if (n < 0) return got(n);
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool TMyComPort::ModemLine(bool rts, bool on) {
  if (!Opened()) return Fail(EBADF);
  int line = rts ? TIOCM_RTS : TIOCM_DTR;
  return ::ioctl(static_cast<int>(handle_), on ? TIOCMBIS : TIOCMBIC, &line) == 0 || Fail(errno);
}

}  // namespace kelmar
