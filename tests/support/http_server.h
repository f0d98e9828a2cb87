// A small HTTP/1.1 server on 127.0.0.1 for tests: serves one file with a
// Last-Modified time at a path, answers other paths with 404, can redirect,
// and counts the requests it saw.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelmar::testing {

class HttpServer {
 public:
  // The address's port is left at zero, so the kernel picks a free one; getsockname reads it back
  // into port_.
  HttpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { Loop(); });
  }
  // Setting stop_ and shutting the socket down come before the join: Loop sees stop_ within one
  // 200 ms poll, and the socket is closed only after the join, so the thread never polls a closed
  // descriptor.
  ~HttpServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Serve and Redirect may be called while the server thread is answering, so the fields are set
  // under mutex_.
  void Serve(std::string path, std::string body, std::time_t lastModified) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
    body_ = std::move(body);
    modified_ = lastModified;
  }
  void Redirect(std::string from, std::string to) {
    std::lock_guard lock(mutex_);
    redirectFrom_ = std::move(from);
    redirectTo_ = std::move(to);
  }
  std::vector<std::string> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Connections are handled one at a time: each is read, answered and closed before the next
  // accept.
  void Loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      Handle(c);
      ::close(c);
    }
  }

  // Only the request line is used; headers and any body are read no further than the blank line.
  // For "GET /a.zip HTTP/1.1", method is "GET", and the path starts at 4 with length 10 - 3 - 1 =
  // 6, giving "/a.zip".
  void Handle(int c) {
    std::string req;
    char buf[2048];
    while (req.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      req.append(buf, static_cast<std::size_t>(n));
    }
    const std::string line = req.substr(0, req.find("\r\n"));
    const std::string method = line.substr(0, line.find(' '));
    const std::string path = line.substr(method.size() + 1, line.rfind(' ') - method.size() - 1);
    std::string head, body;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(method + " " + path);
      // A redirect takes precedence over the served path when both name the same path.
      if (!redirectFrom_.empty() && path == redirectFrom_) {
        head = "HTTP/1.1 302 Found\r\nLocation: " + redirectTo_ + "\r\nContent-Length: 0\r\n";
      } else if (path == path_) {
        char date[64];
        std::tm tm{};
        gmtime_r(&modified_, &tm);
        std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
        // A negative time: a server that sends no Last-Modified.
        const std::string modified = modified_ < 0 ? std::string() : "Last-Modified: " + std::string(date) + "\r\n";
        head = "HTTP/1.1 200 OK\r\n" + modified + "Content-Type: application/zip\r\nContent-Length: " +
               std::to_string(body_.size()) + "\r\n";
        // A HEAD request gets the same headers, Content-Length included, but no body.
        if (method == "GET") body = body_;
      } else {
        head = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n";
      }
    }
    const std::string out = head + "Connection: close\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < out.size();) {
      // MSG_NOSIGNAL turns a client that already hung up into a failed send rather than a SIGPIPE
      // that would end the test process.
      const ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  // Guards every field that Handle reads or appends to: the served file, the redirect and
  // requests_.
  std::mutex mutex_;
  std::string path_, body_, redirectFrom_, redirectTo_;
  std::time_t modified_ = 0;
  std::vector<std::string> requests_;
};

}  // namespace kelmar::testing
