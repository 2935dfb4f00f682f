#pragma once
// The service's front door on cpp-httplib: each connection's head is read here, with one deadline
// for the whole head and caps on its lines and bytes, before the library parses it; an address
// holds at most a few connections at once; and a stop cuts what is still waiting within a bound.
// The library's own read timeout restarts with every byte and its header count is unlimited, so a
// sender trickling header lines would otherwise keep a worker, and enough of them every worker.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "service/request_head.h"

struct FrontLimits {
  HeadLimits head;
  int head_seconds = 5;               // from the connection's start to the end of its head
  int idle_seconds = 10;              // longest wait for the next bytes of a body, or to send
  std::uint32_t connections_per_address = 8;
  std::string uncapped_address;       // the trusted proxy's: every sender's connections come from it
  int shutdown_seconds = 5;           // a request being served at the stop gets this long to finish
};

// One line for the access log about a connection refused before any request reached the library
// (its address, what was refused and the status sent).
using FrontRefusalLog = std::function<void(const std::string& address, int status, const char* why)>;

class FrontServer : public httplib::Server {
 public:
  FrontServer(const FrontLimits& limits, FrontRefusalLog log) : limits_(limits), log_(std::move(log)) {}
  // Stops accepting and cuts every connection still sending its head at once, and any other at
  // the end of the shutdown bound.
  void stop_within_bound();
  // The library listens with a queue of 5 waiting connections: a burst of senders past it waits for
  // the kernel's one-second retry. Called after binding, this lengthens the queue.
  bool widen_listen_queue(int length);

 private:
  bool process_and_close_socket(socket_t sock) override;

  const FrontLimits limits_;
  FrontRefusalLog log_;
  std::mutex lock_;
  std::unordered_map<std::string, std::uint32_t> open_;  // connections per address
  std::atomic<bool> stopping_{false};
  std::atomic<std::int64_t> cut_at_ms_{0};  // steady milliseconds after which every read fails
};

// Worker threads for a machine with `cores` cores: the work is mostly waiting on the network and
// the disk, so several per core, and never fewer than a floor that outlasts a few slow senders.
std::size_t front_worker_count(unsigned cores);
