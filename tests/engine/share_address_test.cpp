#include "engine/share_address.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(FileUrlOf, EscapesWhatAUrlCannotHold) {
  struct Case {
    const char* path;
    const char* url;
  } cases[] = {
      {"/site/index.html", "file:///site/index.html"},
      // A space would end the address where a mail or a terminal shows it.
      {"/my site/a page.html", "file:///my%20site/a%20page.html"},
      {"/site/50%.html", "file:///site/50%25.html"},
      {"/site/a#b?.html", "file:///site/a%23b%3F.html"},
      {"/site/caf\xC3\xA9.html", "file:///site/caf%C3%A9.html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileUrlOf(c.path), c.url) << c.path;
    // The page the address names is the file it was made of.
    EXPECT_EQ(FileUrlPath(FileUrlOf(c.path)), std::optional<std::string>(c.path)) << c.path;
  }
}

TEST(FileUrlPath, NamesAFileOfThisComputerOnly) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///site/a%20page.html", "/site/a page.html"},
      // localhost is this computer.
      {"file://localhost/site/index.html", "/site/index.html"},
      {"file://localhost/my%20site/a.html?x=1#k=2", "/my site/a.html"},
      {"file:///site/index.html#fragment", "/site/index.html"},
      {"file:///site/100%", "/site/100%"},
      {"file://example.org/site/index.html", std::nullopt},
      {"file://localhost", std::nullopt},
      {"https://example.org/site/index.html", std::nullopt},
      {"/site/index.html", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FileUrlPath(c.url), c.path) << c.url;
}

}  // namespace
}  // namespace quorvel
