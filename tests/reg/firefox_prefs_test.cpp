// A profile's prefs.js as the proxy check reads and rewrites it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reg/firefox_prefs.h"

namespace {

TEST(FirefoxPrefs, LinesSplitAtLineFeedsWithCarriageReturnsDropped) {
  EXPECT_EQ(PrefsLines(""), std::vector<std::string>{});
  EXPECT_EQ(PrefsLines("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(PrefsLines("a\n"), std::vector<std::string>{"a"});
  EXPECT_EQ(PrefsLines("a\rb\n"), std::vector<std::string>{"a\rb"}) << "only a carriage return before a line feed goes";
}

TEST(FirefoxPrefs, LineValues) {
  struct Case {
    const char* line;
    const char* value;
  };
  const Case cases[] = {
      {"user_pref(\"network.proxy.http\", \"10.0.0.5\");", "10.0.0.5"},
      {"user_pref(\"network.proxy.http_port\", 3128);", "3128"},
      {"user_pref(\"network.proxy.type\",1);", "1"},
      {"user_pref(\"a\", \"x, (y)\");", "x, (y)"},
      {"user_pref(\"a\", \"unterminated);", "unterminated"},
      {"user_pref(\"a\" 1);", ""},
      {"no parentheses, here", ""},
      {"user_pref)(\"a\", 1;", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PrefsLineValue(c.line), c.value) << c.line;
}

// A manual proxy in use is found with the lines that set it; the rewrite drops those lines only and
// ends every other with a line feed.
TEST(FirefoxPrefs, ManualProxyIsFoundAndItsLinesDropped) {
  const std::vector<std::string> lines = {
      "// Mozilla User Preferences",
      "user_pref(\"browser.startup.homepage\", \"about:home\");",
      "user_pref(\"network.proxy.http\", \"10.0.0.5\");",
      "user_pref(\"network.proxy.http_port\", 3128);",
      "user_pref(\"network.proxy.no_proxies_on\", \"localhost\");",
      "user_pref(\"network.proxy.type\", 1);",
  };
  FirefoxProxy proxy = FindFirefoxProxy(lines);
  EXPECT_TRUE(proxy.active);
  EXPECT_EQ(proxy.address, "10.0.0.5");
  EXPECT_EQ(proxy.port, "3128");
  EXPECT_EQ(PrefsWithoutProxy(lines, proxy),
            "// Mozilla User Preferences\n"
            "user_pref(\"browser.startup.homepage\", \"about:home\");\n"
            "user_pref(\"network.proxy.no_proxies_on\", \"localhost\");\n");

  // Type 1 without an address: found with an empty address; only the lines found go.
  const std::vector<std::string> no_address = {"user_pref(\"network.proxy.type\", 1);", "user_pref(\"network.proxy.http_port\", 80);", "x"};
  proxy = FindFirefoxProxy(no_address);
  EXPECT_TRUE(proxy.active);
  EXPECT_EQ(proxy.address, "");
  EXPECT_EQ(PrefsWithoutProxy(no_address, proxy), "x\n");

  // Any other type is no proxy in use, whatever address is set.
  for (const char* type : {"0", "4", "5", "\"0\""}) {
    const std::vector<std::string> other = {"user_pref(\"network.proxy.http\", \"10.0.0.5\");",
                                            std::string("user_pref(\"network.proxy.type\", ") + type + ");"};
    EXPECT_FALSE(FindFirefoxProxy(other).active) << type;
  }
}

}  // namespace
