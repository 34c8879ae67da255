// The Content-Security-Policy hashes of a page: only the scripts the
// browser runs and the styles count, hashed as the browser hashes them, and
// the built templates give every page of every run the same ones.
#include "engine/content_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/page_template.h"
#include "platform/file_system.h"

namespace quorvel {
namespace {

// sha256 of the texts, in base64, from `openssl dgst -sha256 -binary | base64`.
const std::string kAlertHash = "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='";  // alert(1)
// Each hash constant keeps its quotes and the sha256- prefix, so the policy's hash vectors are
// compared against it as whole strings.
const std::string kModuleHash = "'sha256-YsZqel3XDDFGYYBjw0TlMebUtZ43mAhEPOlis6vWPFo='";  // m
const std::string kStyleHash = "'sha256-BDpxh3TFcr2KJa2+sb/NXAJWrhHOz5+cP5JdDlK+r4k='";   // s
const std::string kLinesHash = "'sha256-6n+wi3otxGGf+3x7s42VogR5NfoWXXGxLv04UqLm0Mw='";   // a\nb\nc

TEST(ContentPolicy, HashesAnInlineScriptAsTheBrowserDoes) {
  // A page with one inline classic script and no style yields exactly one script hash and no style
  // hash. Fixed page text never varies by page.
  ContentPolicy policy = ContentPolicyOfPage("<html><body><script>alert(1)</script></body></html>");
  EXPECT_EQ(policy.scriptHashes, std::vector<std::string>{kAlertHash});
  EXPECT_TRUE(policy.styleHashes.empty());
  EXPECT_FALSE(policy.variesByPage);
  // The parser reads CR LF and a lone CR as LF before the hash is taken.
  EXPECT_EQ(ContentPolicyOfPage("<SCRIPT type=\"text/javascript\">a\r\nb\rc</SCRIPT>").scriptHashes,
            std::vector<std::string>{kLinesHash});
}

// Only the module script and the last classic script count. Every other script here is an external
// source, a data type, a comment, title text, noscript content, attribute text or text after
// plaintext.
TEST(ContentPolicy, CountsOnlyScriptsThatRunAndStyles) {
  const std::string page =
      "<head><script src=\"a.js\">ignored</script><script type=\"text/plain\">x</script>"
      "<script type='application/json'>{}</script><!-- <script>c</script> -->"
      "<title>a <script>t</script></title><style media=\"screen\">s</style></head>"
      "<body><noscript><script>d</script></noscript><p title=\"<script>\">p</p>"
      "<script type=module>m</script><script>alert(1)</script><style>s</style>"
      "<plaintext><script>after plaintext</script>";
  ContentPolicy policy = ContentPolicyOfPage(page);
  // The expected script hashes follow the order in which the two counted scripts appear in the
  // page.
  EXPECT_EQ(policy.scriptHashes, (std::vector<std::string>{kModuleHash, kAlertHash}));
  // The first style carries a media attribute and still counts. The second style has the same
  // text, so the two give one entry.
  EXPECT_EQ(policy.styleHashes, std::vector<std::string>{kStyleHash}) << "one hash however many styles share it";
  EXPECT_FALSE(policy.variesByPage);
}

TEST(ContentPolicy, SaysWhenPageDataSitsInAScriptOrStyle) {
  // Every case is cut with default LockOptions.
  const LockOptions options;
  struct Case {
    const char* templateText;
    bool varies;
  };
  // The third case expects no variation even though %bcookie sits inside a running script. So
  // whether a placeholder makes the policy vary depends on which placeholder it is, not only on
  // where it sits.
  const Case cases[] = {
      {"<script>var users = %users;</script><script type=\"text/plain\">%res</script>", true},
      {"<style>/* %res */</style><script>go()</script>", true},
      {"<script type=\"text/plain\">%users</script><script>var keep = \"%bcookie\";</script>%res", false},
  };
  for (const Case& c : cases) {
    // The template text is printed on a failure, to tell the cases apart.
    EXPECT_EQ(ContentPolicyOf(CutPageTemplate(c.templateText, options)).variesByPage, c.varies) << c.templateText;
  }
}

TEST(ContentPolicy, BuiltTemplatesGiveEveryPageOfEveryRunOneScriptAndOneStyleHash) {
  // QUORVEL_BUILT_TEMPLATES is joined to the name without a separator, so it must end with one.
  for (const char* name : {"default.htm", "singlepassword/default.htm"}) {
    auto text = platform::ReadWholeFile(std::string(QUORVEL_BUILT_TEMPLATES) + name);
    ASSERT_TRUE(text) << name;
    std::vector<ContentPolicy> policies;
    // Both templates are cut with every one of the eight combinations of these three options.
    for (bool strong : {false, true}) {
      for (bool cookies : {false, true}) {
        for (bool redirect : {false, true}) {
          LockOptions options;
          options.strongFormat = strong;
          options.sessionCookies = cookies;
          options.redirect = redirect;
          // The redirect URL holds script markup. Every combination must still give one script
          // hash, equal across all eight runs.
          options.redirectUrl = "https://example.org/?q=</script><script>alert(1)</script>";
          policies.push_back(ContentPolicyOf(CutPageTemplate(*text, options)));
        }
      }
    }
    // Asserting on the first policy guards the [0] indexing used below.
    ASSERT_EQ(policies[0].scriptHashes.size(), 1u) << name;
    ASSERT_EQ(policies[0].styleHashes.size(), 1u) << name;
    for (const ContentPolicy& policy : policies) {
      EXPECT_FALSE(policy.variesByPage) << name;
      EXPECT_EQ(policy.scriptHashes, policies[0].scriptHashes) << name;
      EXPECT_EQ(policy.styleHashes, policies[0].styleHashes) << name;
    }
    const std::string line = policies[0].HeaderLine();
    // An rfind from position 0 that returns 0 means the header line starts with this prefix.
    EXPECT_EQ(line.rfind("Content-Security-Policy: default-src 'self'; script-src 'self' ", 0), 0u) << line;
    EXPECT_NE(line.find(policies[0].scriptHashes[0]), std::string::npos) << line;
    // The style hash must follow "style-src 'self' " directly.
    EXPECT_NE(line.find("style-src 'self' " + policies[0].styleHashes[0]), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace quorvel
