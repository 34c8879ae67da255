#include "platform/tool_paths.h"

#include <gtest/gtest.h>

#include "platform/app_folder.h"

namespace quorvel::platform {
namespace {

TEST(LocateToolPaths, NamedPathsWin) {
  ToolPaths paths = LocateToolPaths({"/etc/q/settings.ini", "/srv/q/templates"});
  EXPECT_EQ(paths.settingsFile, "/etc/q/settings.ini");
  EXPECT_EQ(paths.templatesFolder, "/srv/q/templates/");
}

TEST(LocateToolPaths, WhatIsNotNamedIsBesideTheProgram) {
  const std::string beside = ApplicationFolder();
  ASSERT_FALSE(beside.empty());
  EXPECT_EQ(beside.back(), '/');

  ToolPaths paths = LocateToolPaths();
  EXPECT_EQ(paths.settingsFile, beside + "option.ini");
  EXPECT_EQ(paths.templatesFolder, beside + "templates/");

  paths = LocateToolPaths({"/tmp/mine.ini", ""});
  EXPECT_EQ(paths.settingsFile, "/tmp/mine.ini");
  EXPECT_EQ(paths.templatesFolder, beside + "templates/");

  paths = LocateToolPaths({"", "/tmp/t/"});
  EXPECT_EQ(paths.settingsFile, beside + "option.ini");
  EXPECT_EQ(paths.templatesFolder, "/tmp/t/");
}

}  // namespace
}  // namespace quorvel::platform
