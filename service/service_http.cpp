#include "service/service_http.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include "service/ascii_text.h"
#include "service/forwarded.h"
#include "service/http_front.h"
#include "service/rate_limiter.h"
#include "service/service_log.h"

namespace {

// httplib decodes multipart bodies itself when it sees their Content-Type, and hands only the
// parts on; our own parser must see the bytes. So before the body is read the header moves here,
// out of httplib's sight (any header of this name the sender wrote is dropped first).
constexpr const char* kSentTypeHeader = "X-Ostrivex-Sent-Content-Type";

// Connections the kernel keeps waiting for a worker (it caps this at net.core.somaxconn).
constexpr int kListenQueue = 1024;

std::int64_t steady_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t unix_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

void apply(const Reply& reply, httplib::Response& response) {
  response.status = reply.status;
  response.set_content(reply.body, reply.content_type.c_str());
  for (const auto& [name, value] : reply.headers) response.set_header(name.c_str(), value);
}

// An exact path as httplib's route pattern (a regular expression).
std::string pattern_of(const char* path) {
  std::string pattern;
  for (const char* c = path; *c; ++c) {
    if (*c == '.') pattern += '\\';
    pattern += *c;
  }
  return pattern;
}

// Reads the whole body up to `limit` bytes. Past the limit it sets `too_large` and reads on without
// keeping anything up to `drain_limit` bytes in all, so that the refusal reaches a sender that is
// still sending (closing a socket with unread bytes resets the connection, and the answer with it).
// False when the body could not be read whole.
bool read_body(const httplib::ContentReader& reader, std::size_t limit, std::size_t drain_limit, std::string& body,
               bool& too_large) {
  std::size_t total = 0;
  return reader([&](const char* data, std::size_t size) {
    total += size;
    if (total > limit) {
      too_large = true;
      body.clear();
      return total <= drain_limit;
    }
    body.append(data, size);
    return true;
  });
}

}  // namespace

bool serve(const ServiceContext& context, std::string& error) {
  const ServiceOptions& options = *context.options;
  const ServiceLimits& limits = options.limits;

  // The signals wait for one thread of ours, which stops the server; every thread made after this
  // (httplib's workers) inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A peer that hangs up early must not end the process.
  signal(SIGPIPE, SIG_IGN);

  FrontLimits front;
  front.head_seconds = static_cast<int>(limits.header_seconds);
  front.connections_per_address = limits.connections_per_address;
  front.shutdown_seconds = static_cast<int>(limits.shutdown_seconds);
  front.uncapped_address = options.trusted_proxy;
  FrontServer server(front, [&](const std::string& address, int status, const char* why) {
    write_log_line(context.access_log, unix_seconds(), log_safe(address) + " - - " + std::to_string(status) + " - - " + why);
  });
  const std::size_t workers =
      limits.workers != 0 ? limits.workers : front_worker_count(std::thread::hardware_concurrency());
  server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  // One request per connection: a refused body is then never read as the next request.
  server.set_keep_alive_max_count(1);
  // httplib refuses (413) and skips a body announced larger than this before any handler runs.
  const std::size_t payload_limit = std::max(feedback_body_limit(limits), upload_body_limit(limits));
  server.set_payload_max_length(payload_limit);

  std::mutex limiter_lock;
  RateLimiter limiter;
  limiter.per_minute = limits.requests_per_minute;
  RateLimiter version_limiter;
  version_limiter.per_minute = limits.version_checks_per_minute;

  server.set_pre_routing_handler([&](const httplib::Request& request, httplib::Response& response) {
    // The request object is httplib's own, not const; only its handlers see it as const. From here
    // on its address is the sender's, as the trusted proxy names it, for the limits, the store and
    // the logs.
    auto& mutable_request = const_cast<httplib::Request&>(request);
    const std::size_t forwarded = request.get_header_value_count("X-Forwarded-For");
    mutable_request.remote_addr =
        client_address(request.remote_addr,
                       forwarded == 0 ? "" : request.get_header_value("X-Forwarded-For", forwarded - 1),
                       options.trusted_proxy);
    const Route route = route_of(request.method, request.path);
    bool allowed = false;
    // Instances sharing a store share its limits too, or each would give a sender its whole
    // budget; when the store cannot be asked, this instance's own table decides.
    if (!storage_is_shared(*context.storage) ||
        !storage_rate_allow(*context.storage, route == Route::kVersion ? "version" : "requests", request.remote_addr,
                            route == Route::kVersion ? limits.version_checks_per_minute : limits.requests_per_minute,
                            unix_seconds(), allowed)) {
      std::lock_guard<std::mutex> hold(limiter_lock);
      allowed = rate_allow(route == Route::kVersion ? version_limiter : limiter, request.remote_addr, steady_seconds());
    }
    if (!allowed) {
      apply(status_reply(429), response);
      response.set_header("Retry-After", "60");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (route == Route::kNone) {
      apply(status_reply(404), response);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (route == Route::kFeedback || route == Route::kUpload) {
      // The program sends plain bodies; a compressed one would be inflated by httplib before any
      // limit of ours could look at it.
      const std::string encoding = request.get_header_value("Content-Encoding");
      if (!encoding.empty() && !ascii_equal_no_case(encoding, "identity")) {
        apply(status_reply(415), response);
        return httplib::Server::HandlerResponse::Handled;
      }
      auto& headers = mutable_request.headers;
      const std::string sent_type = request.get_header_value("Content-Type");
      headers.erase(kSentTypeHeader);
      headers.erase("Content-Type");
      headers.emplace(kSentTypeHeader, sent_type);
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // One access line per answer; the path without its query (the page's key may be in it).
  server.set_logger([&](const httplib::Request& request, const httplib::Response& response) {
    const std::string sent = request.get_header_value("Content-Length");
    write_log_line(context.access_log, unix_seconds(),
                   log_safe(request.remote_addr) + " " + log_safe(request.method, 16) + " " + log_safe(request.path) +
                       " " + std::to_string(response.status) + " " + (sent.empty() ? "-" : log_safe(sent, 24)) + " " +
                       std::to_string(response.body.size()));
  });
  // A reply that tells of a failure of ours leaves its line in the error log.
  const auto answer = [&](const Reply& reply, const httplib::Request& request, httplib::Response& response) {
    if (!reply.problem.empty()) {
      write_log_line(context.error_log, unix_seconds(),
                     std::to_string(reply.status) + " " + log_safe(request.path) + " from " +
                         log_safe(request.remote_addr) + ": " + log_safe(reply.problem, 512, true));
    }
    apply(reply, response);
  };

  server.Get(pattern_of(kVersionPath), [&](const httplib::Request& request, httplib::Response& response) {
    answer(version_reply(context), request, response);
  });

  server.Get(pattern_of(kAdminPath), [&](const httplib::Request& request, httplib::Response& response) {
    answer(admin_reply(context, request.get_header_value("Authorization"), request.get_param_value("key"),
                       request.get_param_value("days"), unix_seconds()),
           request, response);
  });

  // Both forms are read whole, within their body limit, before they are decoded.
  const auto post = [&](const char* path, std::size_t limit, auto reply_to) {
    server.Post(pattern_of(path), [&, limit, reply_to](const httplib::Request& request, httplib::Response& response,
                                                     const httplib::ContentReader& reader) {
      std::string body;
      bool too_large = false;
      bool whole = read_body(reader, limit, payload_limit, body, too_large);
      if (too_large || response.status == 413) return apply(status_reply(413), response);
      if (!whole) return apply(status_reply(400), response);
      answer(reply_to(request, body), request, response);
    });
  };
  post(kFeedbackPath, feedback_body_limit(limits), [&](const httplib::Request& request, const std::string& body) {
    return feedback_reply(context, body, request.remote_addr, unix_seconds());
  });
  post(kUploadPath, upload_body_limit(limits), [&](const httplib::Request& request, const std::string& body) {
    return upload_reply(context, request.get_header_value(kSentTypeHeader), body, request.remote_addr, unix_seconds());
  });

  // httplib's own refusals (a broken request line, a body over the payload limit...) get our texts.
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) apply(status_reply(response.status), response);
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
    apply(status_reply(500), response);
  });

  int port = options.listen_port;
  if (port == 0) {
    port = server.bind_to_any_port(options.listen_host);
    if (port < 0) port = 0;
  } else if (!server.bind_to_port(options.listen_host, port)) {
    port = 0;
  }
  if (port == 0) {
    error = "cannot listen on " + options.listen_host + ":" + std::to_string(options.listen_port);
    return false;
  }

  if (!server.widen_listen_queue(kListenQueue)) {
    error = "cannot listen on " + options.listen_host + ":" + std::to_string(port);
    return false;
  }

  std::atomic<bool> listen_done{false};
  std::atomic<bool> signalled{false};
  std::thread stopper([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    signalled = true;
    // A signal that comes before the server runs waits for it, so that stop() finds it running.
    while (!listen_done && !server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!listen_done) server.stop_within_bound();
  });

  std::printf("listening on %s:%d\n", options.listen_host.c_str(), port);
  std::fflush(stdout);
  bool served = server.listen_after_bind();
  listen_done = true;
  // Ends the stopper when the server ended on its own.
  if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  if (!served) {
    error = "the server stopped on an error";
    return false;
  }
  return true;
}
