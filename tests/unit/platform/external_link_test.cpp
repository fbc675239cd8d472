/*
 * Checks, address by address, which schemes is_external_link hands to the system: http, https and
 * mailto, and nothing else.
 */
#include "platform/external_link.hpp"

#include <gtest/gtest.h>

namespace velmarind {
namespace {

TEST(ExternalLink, WebAndMailAddressesGoToTheSystemHandler) {
  struct Case {
    const char* uri;
    bool external;
  };
  // The httpx entry guards against matching just the first letters of a scheme, and the empty
  // address must give false.
  const Case cases[] = {
      {"https://example.com/a", true},
      {"http://example.com/a", true},  // a knowledge source imported from an http site
      {"mailto:support@example.com", true},
      {"app://localhost/index.html", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"about:blank", false},
      {"httpx://example.com", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_external_link(c.uri), c.external) << c.uri;
}

}  // namespace
}  // namespace velmarind
