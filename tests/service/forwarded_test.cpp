// The sender's address: named by the trusted proxy only.
#include <gtest/gtest.h>

#include "service/forwarded.h"

namespace {

TEST(Forwarded, OnlyTheTrustedProxyNamesTheSender) {
  const struct {
    const char* peer;
    const char* forwarded_for;
    const char* trusted;
    const char* client;
  } cases[] = {
      {"10.0.0.1", "203.0.113.7", "10.0.0.1", "203.0.113.7"},
      {"10.0.0.1", "198.51.100.1, 203.0.113.7", "10.0.0.1", "203.0.113.7"},  // the proxy's own entry is the last
      {"10.0.0.1", " 2001:db8::7 ", "10.0.0.1", "2001:db8::7"},
      {"10.0.0.1", "::ffff:203.0.113.7", "10.0.0.1", "::ffff:203.0.113.7"},
      {"10.0.0.2", "203.0.113.7", "10.0.0.1", "10.0.0.2"},                     // not the proxy
      {"10.0.0.1", "203.0.113.7", "", "10.0.0.1"},                             // no proxy configured
      {"10.0.0.1", "", "10.0.0.1", "10.0.0.1"},
      {"10.0.0.1", "203.0.113.7,", "10.0.0.1", "10.0.0.1"},
      {"10.0.0.1", "unknown", "10.0.0.1", "10.0.0.1"},
      {"10.0.0.1", "203.0.113.7\r\nX: y", "10.0.0.1", "10.0.0.1"},
      {"10.0.0.1", "1111:2222:3333:4444:5555:6666:7777:8888:9999:0", "10.0.0.1", "10.0.0.1"},  // 46 characters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client_address(c.peer, c.forwarded_for, c.trusted), c.client) << c.peer << " " << c.forwarded_for;
  }
}

}  // namespace
