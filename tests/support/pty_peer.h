// The far end of a serial line for tests: a pseudo-terminal whose slave path
// the code under test opens as its port, while a thread on the master side
// answers what arrives with a scripted responder.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "sim/raw_pty.h"

namespace kelmar::testing {

class PtyPeer {
 public:
  // Called on the peer thread with the bytes received since the responder last
  // consumed them; it may erase what it has handled and answers bytes to send.
  using Responder = std::function<std::string(std::string& pending)>;

  PtyPeer() {
    const sim::TRawPty pty = sim::OpenRawPty();
    master_ = pty.master;
    slave_ = pty.slave;
    slavePath_ = pty.slavePath;
    if (::pipe(wake_) != 0) throw std::runtime_error("pipe failed");
  }

  ~PtyPeer() {
    Stop();
    if (master_ >= 0) ::close(master_);
    ::close(slave_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  // The peer's own descriptor of the slave side: it keeps the line up when the
  // port is closed and lets a test read the terminal's settings.
  int SlaveFd() const { return slave_; }

  void Start(Responder responder) {
    responder_ = std::move(responder);
    thread_ = std::thread([this] { Loop(); });
  }

  void Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    [[maybe_unused]] const auto n = ::write(wake_[1], "x", 1);
    thread_.join();
  }

  // Writes to the line from the test thread.
  void Send(std::string_view bytes) {
    std::lock_guard lock(writeMutex_);
    WriteAll(bytes);
  }

  // The cable is pulled: the master side goes away.
  void Vanish() {
    Stop();
    ::close(master_);
    master_ = -1;
  }

  std::string Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

  // Waits until at least n bytes have arrived in all, or the bound passes.
  bool WaitReceived(std::size_t n, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, bound, [&] { return received_.size() >= n; });
  }

  // Waits until the slave side holds n unread input bytes.
  bool WaitSlaveInput(int n, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
      int avail = 0;
      if (::ioctl(slave_, FIONREAD, &avail) == 0 && avail >= n) return true;
      pollfd p{slave_, POLLIN, 0};
      ::poll(&p, 1, 5);
    }
    return false;
  }

 private:
  void WriteAll(std::string_view bytes) {
    while (!bytes.empty() && master_ >= 0) {
      const ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      pollfd p{master_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return;
    }
  }

  void Loop() {
    std::string pending;
    sim::PumpMaster(master_, wake_[0], stop_, [&](std::string_view bytes) {
      pending.append(bytes);
      {
        std::lock_guard lock(mutex_);
        received_.append(bytes);
      }
      cv_.notify_all();
      if (!responder_) return;
      const std::string reply = responder_(pending);
      if (!reply.empty()) Send(reply);
    });
  }

  int master_ = -1;
  int slave_ = -1;
  int wake_[2] = {-1, -1};
  std::string slavePath_;
  Responder responder_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::mutex writeMutex_;
  std::condition_variable cv_;
  std::string received_;
};

}  // namespace kelmar::testing
