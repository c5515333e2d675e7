/*
 * Runs one table of accepted addresses and one of refused ones through both URL parsers, so the
 * two are held to the same answers. Accepted rows are compared part by part, while refused rows
 * need an empty optional. Every failure message carries the parser's name and the address, because
 * the loops share one assertion per check.
 */
#include "engine/http/WebUrl.h"

#include <gtest/gtest.h>

#include "engine/http/WebUrlPlain.h"

namespace velmor::engine {
namespace {

struct Accepted {
  const char* url;
  WebUrl parts;
};

const Accepted ACCEPTED[] = {
    {"http://example.test/", {"http", "example.test", "", "/"}},
    {"HTTPS://cdn.example.test:8443/a/b?x=1#top", {"https", "cdn.example.test", "8443", "/a/b?x=1"}},
    {"HtTp://127.0.0.1:8080", {"http", "127.0.0.1", "8080", "/"}},
    {"http://[::1]:9000/version/", {"http", "[::1]", "9000", "/version/"}},
    {"https://someone@host.test/p", {"https", "host.test", "", "/p"}},
    {"http://host.test?q=1", {"http", "host.test", "", "/?q=1"}},
};

const char* const REJECTED[] = {
    "",
    "example.test",  // no scheme is guessed
    "ftp://example.test/",
    "file:///etc/passwd",
    "jar:file:///app.apk!/assets/a",
    "javascript:alert(1)",
    "http://",
    "http:///path",
    "https://:443/",
    "http://exa mple.test/",
    "https://host.test/a b",
    "http://host.test/\n",
    "http://host.test:99999/",
    "http://host.test:port/",
    "http://[::1/",
};

// The desktop's parser (libcurl's) and the browser build's plain one read addresses alike.
struct Parser {
  const char* name;
  std::optional<WebUrl> (*parse)(std::string_view);
};
const Parser PARSERS[] = {{"libcurl", &ParseWebUrl}, {"plain", &ParsePlainWebUrl}};

TEST(WebUrlTest, WebAddressesInAnyCaseOfTheSchemeAndTheirParts) {
  for (const Parser& parser : PARSERS) {
    for (const Accepted& c : ACCEPTED) {
      const std::optional<WebUrl> url = parser.parse(c.url);
      // ASSERT rather than EXPECT, because the lines below dereference the optional; a failure
      // here ends the whole test.
      ASSERT_TRUE(url.has_value()) << parser.name << ": " << c.url;
      EXPECT_EQ(url->scheme, c.parts.scheme) << parser.name << ": " << c.url;
      EXPECT_EQ(url->host, c.parts.host) << parser.name << ": " << c.url;
      EXPECT_EQ(url->port, c.parts.port) << parser.name << ": " << c.url;
      EXPECT_EQ(url->path, c.parts.path) << parser.name << ": " << c.url;
    }
  }
  EXPECT_TRUE(IsWebUrl("HTTPS://example.test/"));
}

TEST(WebUrlTest, OtherSchemesMissingHostsSpacesAndBadPortsAreNoWebAddresses) {
  for (const Parser& parser : PARSERS) {
    for (const char* url : REJECTED) {
      EXPECT_FALSE(parser.parse(url).has_value()) << parser.name << ": \"" << url << '"';
    }
  }
}

}  // namespace
}  // namespace velmor::engine
