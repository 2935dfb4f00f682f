// Load for the service's benchmark (scripts/bench-service.sh): COUNT requests, CONCURRENCY at a
// time, each on a connection of its own to 127.0.0.1:PORT (the service closes after one), and
// prints "requests/s p50_ms p99_ms failures". Loopback only: the address is fixed.
//
//   service_bench PORT CONCURRENCY COUNT GET PATH [HEADER]
//   service_bench PORT CONCURRENCY COUNT POST PATH CONTENT_TYPE BODY_FILE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// One request; its status, or 0 when the exchange failed.
int exchange(int port, const std::string& request) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return 0;
  // Thirty seconds for each blocking send or receive, not for the exchange as a whole.
  timeval timeout{30, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int status = 0;
  if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::size_t sent = 0;
    // A send may take only part of the request, so the loop goes on from the bytes already
    // accepted.
    while (sent < request.size()) {
      // With MSG_NOSIGNAL a connection closed by the peer gives an error here instead of a SIGPIPE
      // that would end the benchmark.
      const ssize_t put = ::send(sock, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) break;
      sent += static_cast<std::size_t>(put);
    }
    // The answer is read until the peer closes, so a server that kept the connection open would
    // hold this thread until the timeout.
    std::string answer;
    char buffer[8192];
    ssize_t got;
    while ((got = ::recv(sock, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(got));
    // In "HTTP/1.1 200 OK" the status starts at offset 9, and atoi stops at the space after 200.
    // The length test makes sure that three characters follow the prefix.
    if (answer.size() > 12 && answer.compare(0, 9, "HTTP/1.1 ") == 0) status = std::atoi(answer.c_str() + 9);
  }
  ::close(sock);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: service_bench PORT CONCURRENCY COUNT GET|POST PATH [HEADER | CONTENT_TYPE BODY_FILE]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  // atoi gives 0 for text that is no number, so at least one thread and one request are used. The
  // percentile lookup below relies on the list not being empty.
  const int concurrency = std::max(1, std::atoi(argv[2]));
  const int count = std::max(1, std::atoi(argv[3]));
  const std::string method = argv[4];
  std::string request = method + " " + argv[5] + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (method == "POST") {
    if (argc < 8) return 2;
    std::ifstream file(argv[7], std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The length counts the file's bytes as read in binary mode, and the body follows the blank
    // line unchanged.
    request += std::string("Content-Type: ") + argv[6] + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
  } else {
    if (argc >= 7) request += std::string(argv[6]) + "\r\n";
    request += "\r\n";
  }
  // Sized before the threads start: each request writes its own slot, so no lock is needed and
  // nothing is reallocated.
  std::vector<double> latencies(static_cast<std::size_t>(count));
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < concurrency; ++t) {
    threads.emplace_back([&] {
      // The atomic counter hands out each index once; a thread stops when it draws one at or past
      // count.
      for (int i; (i = next++) < count;) {
        const auto begun = std::chrono::steady_clock::now();
        const int status = exchange(port, request);
        // Failed exchanges are timed too, so they count in the percentiles.
        latencies[static_cast<std::size_t>(i)] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
        if (status != 200) ++failures;
      }
    });
  }
  // Joined before the results are read, since the threads write to these locals by reference.
  for (std::thread& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::sort(latencies.begin(), latencies.end());
  // Picks from the sorted list by rank: with 10 requests, 0.5 gives index 5, the sixth fastest,
  // and 0.99 gives index 9, the slowest. The min keeps a share of 1 inside the list.
  const auto at = [&](double share) { return latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(share * latencies.size()))]; };
  std::printf("%.0f %.2f %.2f %d\n", count / seconds, at(0.5), at(0.99), failures.load());
  return 0;
}
