// Lock runs that work on several files at once: whatever the number of
// threads, the outcomes, rows and progress come in file order, from the
// thread that called the run, and match those of a run on one thread; a
// file another run holds is waited for at its turn, never ahead of it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "engine/lock_run.h"
#include "engine/text_page.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

using testing::Exists;
using testing::OpenLockedPage;
using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteFile;

CProjectData NewProject() {
  CProjectData project;
  project.users = {{"alice", "pw", "", ""}};
  project.options.templateName = "default.htm";
  project.options.strongFormat = false;  // compatible pages
  return project;
}

LockEnvironment Environment(std::size_t threads) {
  LockEnvironment environment;
  environment.templatePath = testing::TestTemplatePath();
  environment.threads = threads;
  return environment;
}

// A site with every kind of file a run meets, more of them than the
// threads take up ahead, so that groups, files taken up ahead and files
// that must wait for the group before them all occur.
struct MixedSite {
  TempDir dir;
  CProjectData project = NewProject();
  std::vector<std::string> originals;  // per file, "" when none

  MixedSite() {
    ::mkdir(dir.File("sub").c_str(), 0755);
    // One of our pages already, locked by an earlier run.
    CProjectData earlier = NewProject();
    testing::AddProjectFile(earlier, dir, "done.htm", "<p>done before</p>");
    RecordingHost host;
    EXPECT_EQ(RunLock(earlier, host, Environment(1)), RunOutcome::kCompleted);

    for (int i = 0; i < 60; ++i) {
      const std::string name = (i % 3 == 0 ? "sub/p" : "p") + std::to_string(i) + ".html";
      // A few large pages among the small ones, read in several pieces.
      const std::string body = i % 17 == 0 ? std::string(600 << 10, 'a' + i % 26) : "<p>page " + std::to_string(i) + "</p>";
      Add(name, body);
      switch (i) {
        case 5: Add("notes.txt", "plain <text>"); break;
        case 9: Add("empty.htm", ""); break;
        case 14: AddMissing("gone.htm"); break;
        case 20: AddExisting("done.htm"); break;
        case 27:
          Add("other.txt", "words");
          WriteFile(dir.File("other.txt.htm"), "<p>not ours</p>");
          break;
        case 33: AddExisting("sub/p30.html"); break;  // named twice
        case 40: AddFolder("folder.htm"); break;
        case 44: WriteFile(dir.File("p44.html.bak"), "someone's own backup"); break;
        default: break;
      }
    }
  }

  void Add(const std::string& name, const std::string& content) {
    testing::AddProjectFile(project, dir, name, content);
    originals.push_back(content);
  }
  void AddExisting(const std::string& name) {
    project.files.push_back(MakeFileItem(dir.File(name)));
    originals.push_back("");
  }
  void AddMissing(const std::string& name) { AddExisting(name); }
  void AddFolder(const std::string& name) {
    ::mkdir(dir.File(name).c_str(), 0755);
    AddExisting(name);
  }
};

// `text` without the folder the site is in.
std::string WithoutFolder(std::string text, const std::string& folder) {
  for (std::size_t at; (at = text.find(folder)) != std::string::npos;) text.erase(at, folder.size());
  return text;
}

// The row and report of each file, and the closing messages, without the
// folder the site is in.
std::vector<std::string> Summary(const RecordingHost& host, const std::string& folder) {
  std::vector<std::string> lines;
  for (const std::string& message : host.messages) lines.push_back(WithoutFolder(message, folder));
  for (std::size_t i = 0; i < host.reports.size(); ++i) {
    const FileReport& report = host.reports[i];
    const FileItem& row = host.rows.at(i);
    lines.push_back(std::to_string(report.index) + " " + report.path.substr(folder.size()) + ": " +
                    OutcomeText(report.outcome, report.reason) + " | " + row.fileName + " " +
                    row.path.substr(folder.size()) + " " + row.sizeText);
  }
  return lines;
}

TEST(LockRunThreads, ManyThreadsReportInFileOrderFromTheCallingThreadAsOneThreadDoes) {
  MixedSite one, many;
  RecordingHost oneHost, manyHost;
  ASSERT_EQ(RunLock(one.project, oneHost, Environment(1)), RunOutcome::kIncomplete);
  ASSERT_EQ(RunLock(many.project, manyHost, Environment(4)), RunOutcome::kIncomplete);

  ASSERT_EQ(manyHost.reports.size(), many.project.files.size());
  for (std::size_t i = 0; i < manyHost.reports.size(); ++i) EXPECT_EQ(manyHost.reports[i].index, i);
  EXPECT_EQ(Summary(manyHost, many.dir.path()), Summary(oneHost, one.dir.path()));
  EXPECT_EQ(manyHost.events, oneHost.events);  // progress, step by step
  EXPECT_EQ(manyHost.callers(), std::set<std::thread::id>{std::this_thread::get_id()});

  // The outcomes are the right ones, not merely the same twice.
  for (std::size_t i = 0; i < many.project.files.size(); ++i) {
    const std::string& path = many.project.files[i].path;
    const FileReport& report = manyHost.reports[i];
    if (report.outcome == FileOutcome::kLocked && !IsTextFilePath(path)) {
      EXPECT_EQ(OpenLockedPage(ReadFile(path), "alice", "pw"), many.originals[i]) << path;
      EXPECT_EQ(ReadFile(path + ".bak"), many.originals[i]) << path;
    }
  }
  auto outcomeOf = [&](const std::string& name) { return manyHost.ReportOf(many.dir.File(name))->outcome; };
  EXPECT_EQ(outcomeOf("notes.txt"), FileOutcome::kLocked);
  EXPECT_EQ(outcomeOf("empty.htm"), FileOutcome::kSkipped);
  EXPECT_EQ(outcomeOf("gone.htm"), FileOutcome::kFailed);
  EXPECT_EQ(outcomeOf("done.htm"), FileOutcome::kAlreadyProtected);
  EXPECT_EQ(outcomeOf("other.txt"), FileOutcome::kFailed);
  EXPECT_EQ(outcomeOf("sub/p30.html"), FileOutcome::kAlreadyProtected);  // its second time
  EXPECT_EQ(outcomeOf("folder.htm"), FileOutcome::kFailed);
  EXPECT_EQ(outcomeOf("p44.html"), FileOutcome::kFailed);
  EXPECT_EQ(ReadFile(many.dir.File("p44.html")), "<p>page 44</p>");
  EXPECT_EQ(ReadFile(many.dir.File("p44.html.bak")), "someone's own backup");
}

// A file that another program holds (as another run would) is not waited
// for ahead of its turn: the files before it are finished first, and the
// run takes it up once it is free.
TEST(LockRunThreads, FileHeldElsewhereIsWaitedForAtItsTurnAfterTheFilesBefore) {
  TempDir dir;
  CProjectData project = NewProject();
  std::vector<std::string> paths;
  for (int i = 0; i < 12; ++i)
    paths.push_back(testing::AddProjectFile(project, dir, "p" + std::to_string(i) + ".htm", "page " + std::to_string(i)));
  constexpr std::size_t kHeld = 6;
  int held = ::open(paths[kHeld].c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  RecordingHost host;
  std::size_t rowsWhenReleased = 0;
  host.cancelWhen = [&](const RecordingHost& seen) {
    // Waiting for the held file, with every file before it finished.
    if (held >= 0 && seen.rows.size() == kHeld) {
      rowsWhenReleased = seen.rows.size();
      ::close(held);
      held = -1;
    }
    return false;
  };
  EXPECT_EQ(RunLock(project, host, Environment(4)), RunOutcome::kCompleted) << host.messages.at(0);
  EXPECT_EQ(held, -1) << "the run never waited for the held file";
  if (held >= 0) ::close(held);
  EXPECT_EQ(rowsWhenReleased, kHeld);
  for (std::size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(OpenLockedPage(ReadFile(paths[i]), "alice", "pw"), "page " + std::to_string(i)) << paths[i];
}

}  // namespace
}  // namespace quorvel
