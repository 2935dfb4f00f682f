/*
 * Takes each connection from its first byte to its close: it is counted against its address, its
 * head is read under one deadline, and the library then gets a stream that replays those bytes
 * before reading on from the socket. A connection refused on the way gets a short answer written
 * here instead. Workers wait in short polls, so they notice a stop asked for by another thread.
 * The counts per address are shared under a mutex, the two stop values as atomics.
 */
#include "service/http_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr int kSliceMs = 100;  // how often a waiting read looks at the stop

// The steady clock does not jump when the system's time is set, so a deadline keeps its length.
std::int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Gives the far end's address or, without `peer`, the local one. When the socket cannot tell, the
// address is empty and the port 0.
void address_of(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  ip.clear();
  port = 0;
  if ((peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &size)
            : ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size)) != 0) {
    return;
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

// Waits until the socket is ready for `events`, in slices so that a stop is seen; false at
// `deadline_ms`, at the stop's cut, or when `give_up` says so.
template <typename GiveUp>
bool wait_ready(int sock, short events, std::int64_t deadline_ms, GiveUp give_up) {
  for (;;) {
    if (give_up()) return false;
    const std::int64_t left = deadline_ms - steady_ms();
    if (left <= 0) return false;
    pollfd entry{sock, events, 0};
    // With 250 ms left the waits are at most 100, 100 and 50 ms, and `give_up` is asked before
    // each.
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left, kSliceMs)));
    // An error or a hang-up also counts as ready; the recv or send that follows reports it.
    if (ready > 0) return true;
    // A signal only interrupts the wait: the next round works out the time left anew.
    if (ready < 0 && errno != EINTR) return false;
  }
}

// The deadline is for all the bytes together, and a partial send goes on from where it ended. The
// stop is not looked at, so callers keep the deadline short.
bool send_all(int sock, const std::string& bytes, std::int64_t deadline_ms) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (!wait_ready(sock, POLLOUT, deadline_ms, [] { return false; })) return false;
    // Without MSG_NOSIGNAL, writing to a connection the other side has closed would raise SIGPIPE,
    // which by default ends the process.
    const ssize_t put = ::send(sock, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// A bare answer for a connection refused before its request was parsed.
std::string plain_answer(int status, const char* reason, const char* text) {
  std::string body = std::string(text) + "\n";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The connection as the library reads it: the head already received first, then the socket, each
// wait bounded and cut at the stop.
class FrontStream : public httplib::Stream {
 public:
  FrontStream(int sock, std::string received, const FrontLimits& limits, const std::atomic<std::int64_t>& cut_at_ms)
      : sock_(sock), received_(std::move(received)), limits_(limits), cut_at_ms_(cut_at_ms) {}

  bool is_readable() const override { return offset_ < received_.size() || ready(POLLIN); }
  bool is_writable() const override { return ready(POLLOUT); }

  ssize_t read(char* ptr, size_t size) override {
    // What came with the head, perhaps the start of the body too, is given first and without
    // waiting. Of 700 bytes received, a read of 512 gets 512 and the next one 188, even if it asks
    // for more.
    if (offset_ < received_.size()) {
      const std::size_t given = std::min(size, received_.size() - offset_);
      std::copy_n(received_.data() + offset_, given, ptr);
      offset_ += given;
      return static_cast<ssize_t>(given);
    }
    if (!ready(POLLIN)) return -1;
    for (;;) {
      const ssize_t got = ::recv(sock_, ptr, size, 0);
      if (got < 0 && errno == EINTR) continue;
      return got;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!ready(POLLOUT)) return -1;
    for (;;) {
      const ssize_t put = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      if (put < 0 && errno == EINTR) continue;
      return put;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  bool ready(short events) const {
    // The idle limit starts anew with each wait, while the stop's cut is a fixed moment that no
    // progress moves.
    const std::int64_t deadline = steady_ms() + std::int64_t{limits_.idle_seconds} * 1000;
    return wait_ready(sock_, events, deadline, [this] {
      // Zero means that no stop was asked for.
      const std::int64_t cut = cut_at_ms_.load();
      return cut != 0 && steady_ms() >= cut;
    });
  }

  int sock_;
  std::string received_;
  std::size_t offset_ = 0;
  // Held by reference, so the stream must not outlive the server; it lives only inside
  // process_and_close_socket.
  const FrontLimits& limits_;
  const std::atomic<std::int64_t>& cut_at_ms_;
};

}  // namespace

// 2 cores give 16, raised to 32; 8 give 64; 64 give 512, lowered to 256. Zero, which the standard
// library reports for an unknown number, gives 32.
std::size_t front_worker_count(unsigned cores) {
  return std::clamp<std::size_t>(std::size_t{cores} * 8, 32, 256);
}

// Listening again on a socket that already listens changes its queue on Linux, where the kernel
// caps the length at its own limit.
bool FrontServer::widen_listen_queue(int length) { return ::listen(svr_sock_, length) == 0; }

void FrontServer::stop_within_bound() {
  // Set before the flag and before the listening ends, so a worker that sees the stop also finds
  // its cut.
  cut_at_ms_ = steady_ms() + std::int64_t{limits_.shutdown_seconds} * 1000;
  stopping_ = true;
  stop();
}

bool FrontServer::process_and_close_socket(socket_t sock) {
  const std::int64_t started = steady_ms();
  std::string address;
  int port = 0;
  address_of(sock, true, address, port);
  bool admitted;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // An unknown address gets an entry at zero. If the connection is then refused, that entry is
    // taken out again, so the map keeps no address without connections.
    std::uint32_t& open = open_[address];
    admitted = open < limits_.connections_per_address || address == limits_.uncapped_address;
    if (admitted) ++open;
    else if (open == 0) open_.erase(address);
  }
  bool served = false;
  if (!admitted) {
    // Bounded to a second from the start, so that refusing a sender does not hold the worker for
    // long.
    send_all(sock, plain_answer(429, "Too Many Requests", "too many connections"), started + 1000);
    if (log_) log_(address, 429, "too many connections from one address");
  } else {
    // The head, with one deadline for all of it; a stop cuts it at once, as nothing was asked yet.
    std::string received;
    std::size_t head_size = 0;
    HeadState state = HeadState::kIncomplete;
    const std::int64_t head_deadline = started + std::int64_t{limits_.head_seconds} * 1000;
    char buffer[4096];
    while (state == HeadState::kIncomplete) {
      // The same deadline on each round: a sender gains no time by sending byte by byte.
      if (!wait_ready(sock, POLLIN, head_deadline, [this] { return stopping_.load(); })) break;
      const ssize_t got = ::recv(sock, buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
      // Scans all that was received so far, as a line or the head's end may be split between two
      // reads.
      state = scan_request_head(received, limits_.head, head_size);
    }
    if (state == HeadState::kComplete) {
      FrontStream stream(sock, std::move(received), limits_, cut_at_ms_);
      bool closed = false;
      // The `true` closes the connection after one request, so no second head can reach the
      // library without the scan above.
      served = process_request(stream, true, closed, nullptr);
    } else if (state == HeadState::kTooLarge) {
      send_all(sock, plain_answer(431, "Request Header Fields Too Large", "request head too large"),
               steady_ms() + 1000);
      if (log_) log_(address, 431, "request head over its limits");
    } else if (!received.empty() && !stopping_) {
      // Only a sender that had begun its head is answered; a silent connection, or one cut by a
      // stop, is just closed.
      send_all(sock, plain_answer(408, "Request Timeout", "request head not received in time"), steady_ms() + 1000);
      if (log_) log_(address, 408, "request head not received in time");
    }
    // Taken anew, as holding the lock while serving would make the workers take turns. Only
    // admitted connections come here, so each count added is taken back once.
    std::lock_guard<std::mutex> hold(lock_);
    auto found = open_.find(address);
    if (found != open_.end() && --found->second == 0) open_.erase(found);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}
