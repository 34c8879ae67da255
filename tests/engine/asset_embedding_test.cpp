// The copies of a page's own assets a lock run embeds in the page for
// opening it from disk: which addresses a page names, how they resolve to
// the site's files, and what a run puts in its pages within the budget.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/asset_embedding.h"
#include "engine/asset_format.h"
#include "engine/base64_codecs.h"
#include "engine/lock_run.h"
#include "res/strings/run_words.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using asset::Reference;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteFile;

// Each expected Reference pairs an address with a flag. The flag is true for what the page shows
// or loads (images, style sheets, icons, scripts, media, objects) and false for what it only links
// to, such as anchors, areas and a rel=next link.
TEST(PageReferencesTest, FindsWhatAPageShowsAndWhatItLinks) {
  struct Case {
    std::string html;
    std::vector<Reference> expected;
  };
  // Tag and attribute names match in any case, and values may be double-quoted, single-quoted or
  // bare. Within one element the srcset candidates come before src, each without its descriptor,
  // and entities such as &amp; come back decoded.
  const Case cases[] = {
      {R"h(<img src="a.png" alt=x><IMG SRC='b.png'><img src=c.png>)h",
       {{"a.png", true}, {"b.png", true}, {"c.png", true}}},
      {R"h(<img srcset="s1.png 1x, s2.png 2x" src="s.png">)h", {{"s1.png", true}, {"s2.png", true}, {"s.png", true}}},
      {R"h(<picture><source srcset="w.webp, w2.webp 2x"></picture>)h", {{"w.webp", true}, {"w2.webp", true}}},
      {R"h(<link rel="stylesheet" href="s.css"><link rel="shortcut icon" href="i.ico"><link rel=next href=n.html>)h",
       {{"s.css", true}, {"i.ico", true}, {"n.html", false}}},
      {R"h(<a href="files/b.pdf?x=1&amp;y=2">b</a><area href="m.png">)h",
       {{"files/b.pdf?x=1&y=2", false}, {"m.png", false}}},
      {R"h(<script src="app.js"></script><video poster="p.jpg" src="v.mp4"></video><object data="d.svg"></object>)h",
       {{"app.js", true}, {"p.jpg", true}, {"v.mp4", true}, {"d.svg", true}}},
      {R"h(<div style="background: url('bg.png')"></div><style>@import "more.css"; p { background: url(p.png) }</style>)h",
       {{"bg.png", true}, {"more.css", true}, {"p.png", true}}},
      // Comments and the text of inline scripts name nothing; <base> is not a reference.
      {R"h(<!-- <img src="gone.png"> --><script>var s = '<img src="js.png">';</script><base href="x/"><img src="d.png">)h",
       {{"d.png", true}}},
  };
  // Whole vectors are compared, so both order and repeated entries count.
  for (const Case& c : cases) EXPECT_EQ(asset::FindPageReferences(c.html), c.expected) << c.html;
}

// Addresses come back in order of appearance, from both @import forms and url(). Quotes and the
// spaces inside the parentheses are removed, but a space within the name is kept. A commented-out
// url is skipped, while a data: address is still returned; ResolveReference is what refuses it.
TEST(PageReferencesTest, StyleSheetsNameTheirUrlsAndImports) {
  EXPECT_THAT(asset::FindStyleReferences(
                  "@import 'a.css'; @import url(b.css);\n/* url(no.png) */ p { background: url( \"c d.png\" ) }"
                  "\n@font-face { src: url(f.woff2) format('woff2') } .x { cursor: url(data:image/png;base64,AA==) }"),
              ElementsAre("a.css", "b.css", "c d.png", "f.woff2", "data:image/png;base64,AA=="));
}

// Addresses resolve against the page's folder, given with its trailing slash. nullopt means the
// address names no file on disk.
TEST(PageReferencesTest, ResolvesAgainstThePagesFolder) {
  struct Case {
    std::string url;
    std::optional<std::string> path;
  };
  // Climbing with '..' above the root stops at '/'. Percent escapes are decoded, query and
  // fragment are dropped, and doubled slashes collapse. Absolute paths, other hosts, schemes, bare
  // fragments, folders and the empty string all give nothing.
  const Case cases[] = {
      {"img/a.png", "/site/docs/img/a.png"},
      {"./img/a.png", "/site/docs/img/a.png"},
      {"../css/s.css", "/site/css/s.css"},
      {"../../../../x.png", "/x.png"},
      {"img/my%20photo.png", "/site/docs/img/my photo.png"},
      {"img/a.png?v=3#top", "/site/docs/img/a.png"},
      {"img//a.png", "/site/docs/img/a.png"},
      {"img/a%2Fb.png", std::nullopt},  // an escaped '/' names no file here
      {"/site/docs/img/a.png", std::nullopt},
      {"//cdn.example.org/a.png", std::nullopt},
      {"https://example.org/a.png", std::nullopt},
      {"data:image/png;base64,AA==", std::nullopt},
      {"mailto:someone@example.org", std::nullopt},
      {"#top", std::nullopt},
      {"img/", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(asset::ResolveReference("/site/docs/", c.url), c.path) << c.url;
  // RelativePath goes the other way, from a folder to a file, climbing with '..' only past the
  // folders the two do not share.
  EXPECT_EQ(asset::RelativePath("/site/docs/", "/site/css/s.css"), "../css/s.css");
  EXPECT_EQ(asset::RelativePath("/site/docs/", "/site/docs/img/a.png"), "img/a.png");
  // Folders compare as whole names: '/site/doc/' is not a folder of '/site/docs/a.png', so the
  // path first climbs out of doc.
  EXPECT_EQ(asset::RelativePath("/site/doc/", "/site/docs/a.png"), "../docs/a.png");
}

// Fixture assets: two images of different sizes with different filler so their copies can be told
// apart, a font, a script, a download, and a style sheet whose two urls name the font and the
// banner.
const std::string kPixel = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(500, '\x11');
const std::string kBanner = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(700, '\x22');
const std::string kFont = std::string("wOF2", 4) + std::string(300, '\x33');
const std::string kScript = "document.title = 'ran';\n";
const std::string kPdf = "%PDF-1.4 a download";
const std::string kCss = "@font-face { font-family: F; src: url(../fonts/f.woff2); }\n"
                         "#banner { background: url('../img/banner.png'); }\n";
// The home page names css/site.css, img/pixel.png three times (two src attributes and a srcset
// entry), img/big.png, a linked report.pdf, a pixel on another host, elsewhere.png (not among the
// site's assets) and js/app.js.
const std::string kHome = R"(<html><head><link rel="stylesheet" href="css/site.css"></head><body>
<img src="img/pixel.png"><img src="img/pixel.png" srcset="img/pixel.png 2x"><img src="img/big.png">
<a href="files/report.pdf">report</a><img src="https://example.org/img/pixel.png"><img src="elsewhere.png">
<script src="js/app.js"></script></body></html>)";

// Builds a one-user project whose only page is site/index.html, and an asset site rooted at the
// site folder whose assets are exactly the files added through AddAsset.
class EmbeddingRunTest : public ::testing::Test {
 protected:
  EmbeddingRunTest() {
    project.users = {{"alice", "pw-a", "", ""}};
    project.options.templateName = "default.htm";
    project.options.strongFormat = true;
    // The smallest iteration count the strong format allows.
    project.options.strongIterations = strong::kMinIterations;
    // The test template with the place of the embedded assets.
    environment.templatePath = dir.File("template.htm");
    // The run writes the embedded copies at %assets, inside a text/plain script with id qv-assets;
    // EmbeddedText finds them by that id.
    WriteFile(environment.templatePath,
              ReadFile(testing::TestTemplatePath()) + "<script type=\"text/plain\" id=\"qv-assets\">%assets</script>\n");
    for (const char* folder : {"site", "site/img", "site/css", "site/fonts", "site/js", "site/files"})
      ::mkdir(dir.File(folder).c_str(), 0755);
    page = testing::AddProjectFile(project, dir, "site/index.html", kHome);
    WriteFile(dir.File("elsewhere.png"), kPixel);  // outside the site: not an asset
    AddAsset("site/img/pixel.png", kPixel);
    AddAsset("site/img/banner.png", kBanner);
    AddAsset("site/img/big.png", std::string(40000, '\x44'));
    AddAsset("site/css/site.css", kCss);
    AddAsset("site/fonts/f.woff2", kFont);
    AddAsset("site/js/app.js", kScript);
    AddAsset("site/files/report.pdf", kPdf);
    // A fresh random key for each fixture. OpenedParts and the zero-budget test decode with this
    // same key, so the embedded copies and the protected asset files share it.
    site.siteKey = strong::RandomKey();
    site.roots = {dir.File("site")};
    site.workerScript = testing::TestTemplatesFolder() + "qv-asset-worker.js";
    site.embedBudget = 8000;  // room for everything but big.png
  }

  // Writes the file and lists it in site.assets. A file written without AddAsset, such as
  // elsewhere.png, is never an asset, even if a page names it.
  void AddAsset(const std::string& name, const std::string& content) {
    WriteFile(dir.File(name), content);
    site.assets.push_back(dir.File(name));
  }

  void Lock() {
    // site is copied into the environment only here, so a test may change site, such as its
    // budget, between construction and Lock.
    environment.site = site;
    // On failure, the host's recorded messages are printed to show why the run stopped.
    ASSERT_EQ(RunLock(project, host, environment), RunOutcome::kCompleted) << ::testing::PrintToString(host.messages);
  }

  // What the locked page carries at its embedded assets' place.
  std::string EmbeddedText() const {
    const std::string written = ReadFile(page);
    const std::string opening = "id=\"qv-assets\">";
    const std::size_t at = written.find(opening);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return {};
    const std::size_t begin = at + opening.size();
    // The text runs from just after the opening tag to the next </script>. Were that tag missing,
    // npos minus begin would make substr take the rest of the page.
    return written.substr(begin, written.find("</script>", begin) - begin);
  }

  // The copies' contents, the manifest first.
  std::vector<std::string> OpenedParts(std::vector<std::string>* mediaTypes = nullptr) const {
    std::vector<std::string> parts;
    const std::string text = EmbeddedText();
    std::size_t from = 0;
    // An empty text gives no parts. Otherwise the loop takes one field per comma, plus a last
    // field that runs to the end.
    while (from <= text.size() && !text.empty()) {
      std::size_t end = text.find(',', from);
      if (end == std::string::npos) end = text.size();
      const std::optional<std::string> file = FromBase64(text.substr(from, end - from));
      EXPECT_TRUE(file);
      const asset::Decoded decoded = asset::Decode(site.siteKey, file.value_or(""));
      EXPECT_TRUE(decoded.content) << "part " << parts.size();
      parts.push_back(decoded.content.value_or(""));
      if (mediaTypes) mediaTypes->push_back(decoded.mediaType);
      // Steps past the comma. After the last field, from is text.size() + 1, which ends the loop.
      from = end + 1;
    }
    return parts;
  }

  const NoteReport* EmbeddingNote() const {
    // Only the notes of the first finished run are searched; at(0) throws if no run ended.
    for (const NoteReport& note : host.ends.at(0).notes)
      if (note.note == RunNote::kAssetsEmbedded) return &note;
    return nullptr;
  }

  TempDir dir;
  CProjectData project;
  LockEnvironment environment;
  asset::AssetSite site;
  RecordingHost host;
  std::string page;
};

TEST_F(EmbeddingRunTest, APageCarriesItsAssetsEncryptedOnceEachWithinItsBudget) {
  Lock();
  std::vector<std::string> mediaTypes;
  const std::vector<std::string> parts = OpenedParts(&mediaTypes);
  // The page's own references in order, each asset once, then those of its
  // style sheet; the download and what did not fit are links.
  ASSERT_EQ(parts.size(), 6u);
  // Embedded paths are relative to the page's folder and in order of first appearance, so
  // pixel.png's three mentions give one entry. The other host's pixel and elsewhere.png appear in
  // neither list.
  EXPECT_EQ(parts[0],
            R"({"embedded":["css/site.css","img/pixel.png","js/app.js","fonts/f.woff2","img/banner.png"],)"
            R"("links":["img/big.png","files/report.pdf"]})");
  EXPECT_EQ(mediaTypes[0], "application/json");
  EXPECT_EQ(parts[1], kCss);
  EXPECT_EQ(mediaTypes[1], "text/css");
  EXPECT_EQ(parts[2], kPixel);
  EXPECT_EQ(mediaTypes[2], "image/png");
  EXPECT_EQ(parts[3], kScript);
  EXPECT_EQ(parts[4], kFont);
  EXPECT_EQ(parts[5], kBanner);

  // Nothing of them is readable in the page: names nor contents.
  const std::string written = ReadFile(page);
  // The whole written page is searched, for asset names and plain contents alike.
  for (const std::string& readable : {std::string("pixel.png"), std::string("report.pdf"), kScript, kCss})
    EXPECT_EQ(written.find(readable), std::string::npos) << readable;
  // Each copy has an id and nonce of its own: not the asset file left in place.
  EXPECT_EQ(EmbeddedText().find(Base64(ReadFile(dir.File("site/js/app.js")))), std::string::npos);

  const NoteReport* note = EmbeddingNote();
  ASSERT_NE(note, nullptr);
  // The note's byte count covers the whole embedded text, manifest and commas included.
  EXPECT_EQ(note->bytes, EmbeddedText().size());
  EXPECT_EQ(note->count, 1u);  // big.png
  EXPECT_THAT(NoteText(*note), HasSubstr("1 file(s) did not fit"));
}

// EmbeddedGrowth is what one copy adds to the page, and it includes the comma before the copy. The
// text from the first comma on (comma, style sheet, comma, pixel) must equal the two growths
// summed.
TEST_F(EmbeddingRunTest, TheBudgetCountsTheGrowthOfEachCopy) {
  // Exactly the style sheet and the pixel fit; the script after them does not.
  site.embedBudget = asset::EmbeddedGrowth("text/css", kCss.size()) + asset::EmbeddedGrowth("image/png", kPixel.size());
  Lock();
  const std::vector<std::string> parts = OpenedParts();
  ASSERT_EQ(parts.size(), 3u);
  // app.js, next in page order, exceeds what is left of the budget, and so do the font and the
  // banner named by the style sheet.
  EXPECT_THAT(parts[0], HasSubstr(R"("embedded":["css/site.css","img/pixel.png"])"));
  EXPECT_EQ(parts[2], kPixel);
  EXPECT_EQ(EmbeddedText().size() - EmbeddedText().find(','),
            asset::EmbeddedGrowth("text/css", kCss.size()) + asset::EmbeddedGrowth("image/png", kPixel.size()));
  const NoteReport* note = EmbeddingNote();
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->count, 4u);  // big.png, app.js, f.woff2, banner.png
}

// With nothing embedded, the style sheet is not followed, so the font and banner it names appear
// in neither list. Every page reference, shown or linked, becomes a link in page order.
TEST_F(EmbeddingRunTest, ABudgetOfNothingEmbedsNoCopyButStillListsTheLinks) {
  site.embedBudget = 0;
  Lock();
  const std::vector<std::string> parts = OpenedParts();
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0],
            R"({"embedded":[],"links":["css/site.css","img/pixel.png","img/big.png","files/report.pdf","js/app.js"]})");
  // Embedding is off: nothing to note.
  EXPECT_EQ(EmbeddingNote(), nullptr);
  // The assets themselves are protected as ever.
  EXPECT_EQ(asset::Decode(site.siteKey, ReadFile(dir.File("site/img/pixel.png"))).content, kPixel);
}

// A page whose only reference is on another host gets an empty asset place, with no manifest at
// all, and no embedding note.
TEST_F(EmbeddingRunTest, APageThatNamesNoAssetCarriesNothing) {
  WriteFile(page, "<p>no pictures <img src='https://example.org/a.png'></p>");
  Lock();
  EXPECT_EQ(EmbeddedText(), "");
  EXPECT_EQ(EmbeddingNote(), nullptr);
}

}  // namespace
}  // namespace quorvel
