/*
 * Checks how template files are found. ListTemplatesIn lists one folder's template files, and
 * TemplateFolder picks the folder for multi- or single-password mode. ListTemplates merges the
 * user's folder with the program's, and TemplatePathFor resolves the file a lock run uses for a
 * project. The TwoTemplateFolders fixture fills both folders so the tests can see which one each
 * name resolves to.
 */
#include "persist/template_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/persist/test_files.h"

namespace quorvel {
namespace {

TEST(TemplateCatalogueTest, ListsTemplateFilesOnlySortedByName) {
  testing::TempDir folder;
  // Only files whose names end, in any case, in htm or html are listed, so page.shtml and xhtm are
  // kept; the order is bytewise, so Z.Htm sorts before a.htm.
  for (const char* name : {"page.shtml", "c.txt", "e.htm.bak", "b.HTML", "xhtm", "a.htm", "Z.Htm"}) {
    WriteTo(folder, name, "<html></html>");
  }
  // A folder named d.htm, a 65-character name and a name holding a backslash are all left out of
  // the listing.
  std::filesystem::create_directory(folder.File("d.htm"));
  WriteTo(folder, std::string(61, 'n') + ".htm", "too long a name to keep");
  WriteTo(folder, "back\\slash.htm", "not a plain name");

  const std::string& f = folder.path();
  // Each entry pairs the bare name with the folder path joined to it, so folder.path() here
  // already ends in a separator.
  EXPECT_EQ(ListTemplatesIn(f), (std::vector<TemplateEntry>{{"Z.Htm", f + "Z.Htm"},
                                                            {"a.htm", f + "a.htm"},
                                                            {"b.HTML", f + "b.HTML"},
                                                            {"page.shtml", f + "page.shtml"},
                                                            {"xhtm", f + "xhtm"}}));
}

TEST(TemplateCatalogueTest, MissingOrEmptyFolderGivesNothing) {
  testing::TempDir folder;
  EXPECT_TRUE(ListTemplatesIn(folder.path()).empty());
  // A folder that does not exist gives an empty list, just as an empty one does.
  EXPECT_TRUE(ListTemplatesIn(folder.File("missing/")).empty());
}

TEST(TemplateCatalogueTest, SinglePasswordFolderSitsInsideTheTemplateFolder) {
  // The folder is given both with and without a trailing slash, and both results end in exactly
  // one.
  for (const char* given : {"/opt/q/templates/", "/opt/q/templates"}) {
    const platform::ToolPaths paths{.settingsFile = "/opt/q/option.ini", .templatesFolder = given};
    EXPECT_EQ(TemplateFolder(false, paths), "/opt/q/templates/") << given;
    EXPECT_EQ(TemplateFolder(true, paths), "/opt/q/templates/singlepassword/") << given;
  }
}

TEST(TemplateCatalogueTest, ListsTheChosenFolders) {
  testing::TempDir folder;
  std::filesystem::create_directories(folder.File("singlepassword"));
  WriteTo(folder, "multi.htm", "<html></html>");
  WriteTo(folder, "singlepassword/single.htm", "<html></html>");
  const platform::ToolPaths paths{.settingsFile = folder.File("option.ini"), .templatesFolder = folder.path()};
  EXPECT_EQ(ListTemplates(false, paths), (std::vector<TemplateEntry>{{"multi.htm", folder.File("multi.htm")}}));
  EXPECT_EQ(ListTemplates(true, paths),
            (std::vector<TemplateEntry>{{"single.htm", folder.File("singlepassword/single.htm")}}));
}

// An installed copy: the user's own templates and the program's.
class TwoTemplateFolders : public ::testing::Test {
 protected:
  // user/ holds mine.htm, default.htm and singlepassword/solo.htm, and program/ holds default.htm,
  // fancy.htm and singlepassword's default.htm and solo.htm; only default.htm and
  // singlepassword/solo.htm exist in both.
  void SetUp() override {
    std::filesystem::create_directories(dir_.File("user/singlepassword"));
    std::filesystem::create_directories(dir_.File("program/singlepassword"));
    for (const char* name : {"mine.htm", "default.htm", "singlepassword/solo.htm"}) {
      WriteTo(dir_, "user/" + std::string(name), "u");
    }
    for (const char* name : {"default.htm", "fancy.htm", "singlepassword/default.htm", "singlepassword/solo.htm"}) {
      WriteTo(dir_, "program/" + std::string(name), "p");
    }
    paths_.settingsFile = dir_.File("option.ini");
    paths_.templatesFolder = dir_.File("program/");
    paths_.userTemplatesFolder = dir_.File("user/");
  }

  std::string User(const std::string& name) const { return dir_.File("user/" + name); }
  std::string Program(const std::string& name) const { return dir_.File("program/" + name); }

  testing::TempDir dir_;
  platform::ToolPaths paths_;
};

TEST_F(TwoTemplateFolders, TheUsersOwnAreListedFirstAndHideTheProgramsOfTheSameName) {
  // The user's entries come first, sorted, and are followed by the program's remaining ones; the
  // program's default.htm and single-password solo.htm are hidden by the user's files of the same
  // name.
  EXPECT_EQ(ListTemplates(false, paths_), (std::vector<TemplateEntry>{{"default.htm", User("default.htm")},
                                                                      {"mine.htm", User("mine.htm")},
                                                                      {"fancy.htm", Program("fancy.htm")}}));
  EXPECT_EQ(ListTemplates(true, paths_),
            (std::vector<TemplateEntry>{{"solo.htm", User("singlepassword/solo.htm")},
                                        {"default.htm", Program("singlepassword/default.htm")}}));
}

TEST_F(TwoTemplateFolders, ALockRunTakesTheTemplateFromTheFirstFolderThatHoldsIt) {
  struct Case {
    bool singlePassword;
    std::string name;
    std::string path;
  };
  // A name found in neither folder, or one that names a folder, still resolves to the program
  // folder's path; only the user folder is checked for an existing file.
  const Case cases[] = {
      {false, "mine.htm", User("mine.htm")},
      {false, "default.htm", User("default.htm")},
      {false, "fancy.htm", Program("fancy.htm")},
      {false, "missing.htm", Program("missing.htm")},
      {false, "singlepassword", Program("singlepassword")},  // a folder is no template
      {true, "solo.htm", User("singlepassword/solo.htm")},
      {true, "default.htm", Program("singlepassword/default.htm")},
      {true, "mine.htm", Program("singlepassword/mine.htm")},
      // Names a user's folder is not searched for, read from the program's.
      {false, std::string(64, 'n'), Program(std::string(64, 'n'))},
      {false, "a\\b.htm", Program("a\\b.htm")},
      // Names that would leave the folder give no path: the run refuses.
      {false, "../program/fancy.htm", ""},
      {true, "../default.htm", ""},
      {false, "", ""},
      {false, ".", ""},
      {true, "..", ""},
      {false, std::string("default.htm\0x", 13), ""},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh project, so names set by an earlier case never carry over.
    CProjectData project;
    project.singlePasswordMode = c.singlePassword;
    // The other mode's name never counts.
    (c.singlePassword ? project.options.templateName : project.options.singleTemplateName) = "fancy.htm";
    (c.singlePassword ? project.options.singleTemplateName : project.options.templateName) = c.name;
    EXPECT_EQ(TemplatePathFor(project, paths_), c.path) << c.name << " single " << c.singlePassword;
  }
}

TEST_F(TwoTemplateFolders, WithoutAUserFolderOnlyTheProgramsCount) {
  // With userTemplatesFolder empty only the program folder is listed and searched, so mine.htm
  // resolves there even though it exists only in user/.
  paths_.userTemplatesFolder.clear();
  EXPECT_EQ(ListTemplates(false, paths_), (std::vector<TemplateEntry>{{"default.htm", Program("default.htm")},
                                                                      {"fancy.htm", Program("fancy.htm")}}));
  CProjectData project;
  project.options.templateName = "mine.htm";
  EXPECT_EQ(TemplatePathFor(project, paths_), Program("mine.htm"));
}

TEST(TemplateCatalogueTest, UsableNamesStayInsideTheFolder) {
  struct Case {
    std::string name;
    bool usable;
  };
  // 63 characters is the longest usable name and 64 is refused; the NUL case is built with an
  // explicit length so that the string keeps all three bytes.
  const Case cases[] = {
      {"default.htm", true},  {"a..b.htm", true},     {std::string(63, 'n'), true},
      {"", false},            {".", false},           {"..", false},
      {"../x.htm", false},    {"sub/x.htm", false},   {"sub\\x.htm", false},
      {std::string(64, 'n'), false}, {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUsableTemplateName(c.name), c.usable) << c.name;
}

}  // namespace
}  // namespace quorvel
