/*
 * Tests LocateToolPaths, which picks the settings file, the template folders and the help folder.
 * The ProgramTree fixture builds an installed layout (a bin folder and a share folder with
 * templates and help) inside a temporary directory. It also points HOME and the two XDG variables
 * there through ScopedEnv members, which put the old values back afterwards. As the cases show,
 * named paths win over everything. What exists beside the program folder comes next; otherwise
 * settings go under the XDG config folder and templates come from the user's XDG data folder
 * before the share folder. TemplateFolders lists the folders in the order they are searched.
 */
#include "platform/tool_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/app_folder.h"
#include "tests/support/temp_dir.h"

namespace quorvel::platform {
namespace {

// Sets (or, with nullopt, unsets) an environment variable for the life of
// the object and puts the old value back afterwards.
class ScopedEnv {
 public:
  // The old value is copied into a std::string before setenv runs, since a pointer returned by
  // getenv may not survive a later setenv. Only the pointer to name is kept, so the name must
  // outlive the object; every use here passes a literal.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  // Copying is deleted so that no two objects restore the same variable twice.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A program in "prefix/bin/", installed with its data folder
// "prefix/share/quorvel/" with templates and help, plus a home folder and
// XDG folders of the test's own.
class ProgramTree : public ::testing::Test {
 protected:
  // Only the share tree is created, so by default nothing sits beside the program and the
  // installed layout applies.
  void SetUp() override {
    std::filesystem::create_directories(Bin());
    std::filesystem::create_directories(Share() + "templates/singlepassword");
    std::filesystem::create_directories(Share() + "help");
  }

  std::string Bin() const { return dir_.File("prefix/bin/"); }
  std::string Share() const { return dir_.File("prefix/share/quorvel/"); }
  std::string Config() const { return dir_.File("config/"); }
  std::string Data() const { return dir_.File("data/"); }
  std::string Home() const { return dir_.File("home/"); }

  // The application folder is always forced to Bin(), so results never depend on where the test
  // executable really lives.
  ToolPaths Locate(ToolPathChoices chosen = {}) const {
    chosen.applicationFolder = Bin();
    return LocateToolPaths(chosen);
  }

  testing::TempDir dir_;
  // Members are built in declaration order, after dir_, which Home() and the others need. They are
  // destroyed in reverse order, so the variables are restored before the temporary folder goes
  // away.
  ScopedEnv home_{"HOME", Home()};
  ScopedEnv config_{"XDG_CONFIG_HOME", Config()};
  ScopedEnv data_{"XDG_DATA_HOME", Data()};
};

TEST(LocateToolPaths, NamedPathsWin) {
  ToolPaths paths = LocateToolPaths({.settingsFile = "/etc/q/settings.ini", .templatesFolder = "/srv/q/templates"});
  EXPECT_EQ(paths.settingsFile, "/etc/q/settings.ini");
  // A trailing slash is added to a named templates folder that lacks one.
  EXPECT_EQ(paths.templatesFolder, "/srv/q/templates/");
  EXPECT_EQ(paths.TemplateFolders(), std::vector<std::string>{"/srv/q/templates/"});
}

TEST_F(ProgramTree, ByDefaultTheProgramsFolderIsTheRunningExecutables) {
  const std::string beside = ApplicationFolder();
  ASSERT_FALSE(beside.empty());
  EXPECT_EQ(beside.back(), '/');
  const ToolPaths byDefault = LocateToolPaths();
  const ToolPaths named = LocateToolPaths({.applicationFolder = beside});
  EXPECT_EQ(byDefault.settingsFile, named.settingsFile);
  EXPECT_EQ(byDefault.TemplateFolders(), named.TemplateFolders());
  EXPECT_EQ(byDefault.helpFolder, named.helpFolder);
}

TEST_F(ProgramTree, WhatIsNotNamedIsBesideAPortableProgram) {
  // A templates folder beside the program is enough for option.ini to be placed beside it too,
  // even though that file does not exist yet.
  std::filesystem::create_directories(Bin() + "templates");
  ToolPaths paths = Locate();
  EXPECT_EQ(paths.settingsFile, Bin() + "option.ini");
  EXPECT_EQ(paths.TemplateFolders(), std::vector<std::string>{Bin() + "templates/"});

  paths = Locate({.settingsFile = "/tmp/mine.ini"});
  EXPECT_EQ(paths.settingsFile, "/tmp/mine.ini");
  EXPECT_EQ(paths.TemplateFolders(), std::vector<std::string>{Bin() + "templates/"});

  paths = Locate({.templatesFolder = "/tmp/t/"});
  EXPECT_EQ(paths.settingsFile, Bin() + "option.ini");
  EXPECT_EQ(paths.TemplateFolders(), std::vector<std::string>{"/tmp/t/"});
}

TEST_F(ProgramTree, SettingsInXdgConfigTemplatesFromTheDataFolderAfterTheUsersOwn) {
  const ToolPaths paths = Locate();
  EXPECT_EQ(paths.settingsFile, Config() + "quorvel/option.ini");
  EXPECT_EQ(paths.templatesFolder, Share() + "templates/");
  EXPECT_EQ(paths.userTemplatesFolder, Data() + "quorvel/templates/");
  EXPECT_EQ(paths.TemplateFolders(),
            (std::vector<std::string>{Data() + "quorvel/templates/", Share() + "templates/"}));
  EXPECT_EQ(paths.helpFolder, Share() + "help/");
}

TEST_F(ProgramTree, XdgVariablesUnsetEmptyOrRelativeFallBackToTheHomeFolder) {
  // These are three cases: unset, empty and relative. The inner ScopedEnv objects override the
  // fixture's values for one iteration and restore them when it ends.
  for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>(""),
                                           std::optional<std::string>("relative/dir")}) {
    ScopedEnv config("XDG_CONFIG_HOME", value);
    ScopedEnv data("XDG_DATA_HOME", value);
    const ToolPaths paths = Locate();
    EXPECT_EQ(paths.settingsFile, Home() + ".config/quorvel/option.ini") << value.value_or("(unset)");
    EXPECT_EQ(paths.userTemplatesFolder, Home() + ".local/share/quorvel/templates/") << value.value_or("(unset)");
  }
}

TEST_F(ProgramTree, WhatTheProgramsFolderHoldsComesFirst) {
  struct Case {
    const char* what;
    std::vector<std::string> besideTheProgram;  // folders end in '/'
    bool settingsBeside, templatesBeside, helpBeside;
  };
  const Case cases[] = {
      {"a build folder or portable copy", {"templates/", "help/"}, true, true, true},
      {"a portable copy that has written its settings", {"option.ini", "templates/", "help/"}, true, true, true},
      {"settings beside an installed program", {"option.ini"}, true, false, false},
      {"nothing beside the program", {}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is emptied and recreated so that each case sees only its own items.
    std::filesystem::remove_all(Bin());
    std::filesystem::create_directories(Bin());
    for (const std::string& item : c.besideTheProgram) {
      // Items ending in '/' become folders. The others become files holding a minimal settings
      // section.
      if (item.back() == '/') std::filesystem::create_directories(Bin() + item);
      else testing::WriteFile(Bin() + item, "[Option]\n");
    }
    const ToolPaths paths = Locate();
    // An option.ini alone keeps the settings beside the program, while templates and help still
    // come from the installed folders.
    EXPECT_EQ(paths.settingsFile, c.settingsBeside ? Bin() + "option.ini" : Config() + "quorvel/option.ini");
    const std::vector<std::string> installedTemplates = {Data() + "quorvel/templates/", Share() + "templates/"};
    EXPECT_EQ(paths.TemplateFolders(),
              c.templatesBeside ? std::vector<std::string>{Bin() + "templates/"} : installedTemplates);
    EXPECT_EQ(paths.helpFolder, c.helpBeside ? Bin() + "help/" : Share() + "help/");
  }
}

TEST_F(ProgramTree, NamedPathsStillWinAndANamedTemplateFolderIsTheOnlyOne) {
  const ToolPaths paths = Locate({.settingsFile = "/etc/q.ini", .templatesFolder = "/srv/t"});
  EXPECT_EQ(paths.settingsFile, "/etc/q.ini");
  EXPECT_EQ(paths.TemplateFolders(), std::vector<std::string>{"/srv/t/"});
}

TEST_F(ProgramTree, WithoutTheDataFolderTheProgramsFolderIsUsedAsBefore) {
  // With the share folder gone, templates and help fall back to the program's folder even though
  // it holds neither.
  std::filesystem::remove_all(dir_.File("prefix/share"));
  const ToolPaths paths = Locate();
  EXPECT_EQ(paths.TemplateFolders(), std::vector<std::string>{Bin() + "templates/"});
  EXPECT_EQ(paths.helpFolder, Bin() + "help/");
  // Settings never go beside an installed program that carries none.
  EXPECT_EQ(paths.settingsFile, Config() + "quorvel/option.ini");
}

}  // namespace
}  // namespace quorvel::platform
