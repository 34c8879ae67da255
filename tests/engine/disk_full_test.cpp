// A lock run on a real file system that fills up: a small tmpfs mounted in a
// mount namespace of a child process (so nobody else sees it and it goes
// away with the child). Where mounting is not allowed the test is skipped.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/lock_run.h"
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

// This is the exit status the child uses to report that mounting failed. The parent turns it into
// a skip.
constexpr int kCannotMount = 77;

// Runs `body` in a child with a tmpfs of `size` mounted at `folder`; returns
// what the body found wrong ("" when nothing), or empty optional when the
// child may not mount here.
std::optional<std::string> WithSmallDisk(const std::string& folder, const char* size,
                                         const std::function<std::string()>& body) {
  // The pipe carries the body's problem text from the child to the parent.
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "cannot make a pipe";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    const std::string options = std::string("size=") + size;
    // This makes a new mount namespace, then makes every mount recursively private so the tmpfs
    // stays inside the child, then mounts the tmpfs over folder. Any step that fails exits with
    // kCannotMount.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
      ::_exit(kCannotMount);
    // The body runs in the child, so everything it writes under folder lands on the small tmpfs.
    const std::string problems = body();
    // A short write exits with status 1, which the parent reports as a child failure.
    if (::write(pipeEnds[1], problems.data(), problems.size()) != static_cast<ssize_t>(problems.size())) ::_exit(1);
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  // Reading to end of file before waitpid keeps a long report from blocking the child on a full
  // pipe. End of file comes when the child's write end closes at exit.
  std::string problems;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    problems.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A kCannotMount exit means this system does not allow the mount, so the caller skips.
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotMount) return std::nullopt;
  // A signal or any other exit code is returned with the raw wait status.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed (status " + std::to_string(status) + ")";
  return problems;
}

// 60 pages of 30 KB and two text files do not fit twice into 2 MB: the run
// fills the disk part way through.
TEST(DiskFull, FilesNotLockedAreReportedAndKeptWhole) {
  TempDir dir;
  const std::string site = dir.File("site");
  ASSERT_EQ(::mkdir(site.c_str(), 0755), 0);
  // The folder is created in the parent and mounted over in the child. The files therefore vanish
  // with the child and leave the real folder empty.
  std::optional<std::string> problems = WithSmallDisk(site, "2m", [&] {
    std::string found;
    CProjectData project;
    project.users = {{"alice", "pw", "", ""}};
    project.options.templateName = "default.htm";
    project.options.strongFormat = false;  // compatible pages
    std::map<std::string, std::string> originals;
    // Each file starts with its seed number, then is filled with letters taken from (length ×
    // seed) % 26, so the files differ from one another.
    auto add = [&](const std::string& name, std::size_t size, int seed) {
      std::string content = "<p>page " + std::to_string(seed) + "</p>";
      while (content.size() < size) content += static_cast<char>('a' + (content.size() * seed) % 26);
      const std::string path = site + "/" + name;
      WriteFile(path, content);
      project.files.push_back(MakeFileItem(path));
      originals[path] = content;
    };
    // 60 × 30,720 + 2 × 20,480 = 1,884,160 bytes fit into 2,097,152. Backups and locked pages on
    // top of them do not.
    for (int i = 0; i < 60; ++i) add("page" + std::to_string(i) + ".htm", 30 << 10, i + 1);
    add("notes.txt", 20 << 10, 61);
    add("more.txt", 20 << 10, 62);

    LockEnvironment environment;
    environment.templatePath = testing::TestTemplatePath();
    RecordingHost host;
    // A run stopped by the full disk must end as kIncomplete.
    if (RunLock(project, host, environment) != RunOutcome::kIncomplete) found += "the run did not say it was incomplete\n";
    std::size_t locked = 0, failed = 0;
    for (const FileReport& report : host.reports) {
      const std::string& original = originals[report.path];
      // A .txt file is locked into a new page at its path + ".htm". Other pages are replaced in
      // place.
      const bool text = report.path.size() > 4 && report.path.substr(report.path.size() - 4) == ".txt";
      const std::string page = text ? report.path + ".htm" : report.path;
      // A page still equal to its original was not locked, so it must be reported failed.
      if (!text && ReadFile(report.path) == original) {
        if (report.outcome != FileOutcome::kFailed) found += report.path + " is plain but reported done\n";
        ++failed;
      } else if (report.outcome == FileOutcome::kLocked) {
        // A locked text file only has to open with alice/pw. Its shown content is not compared
        // with the text.
        auto shown = Exists(page) ? OpenLockedPage(ReadFile(page), "alice", "pw") : std::nullopt;
        if (!shown || (!text && *shown != original)) found += report.path + " is reported locked but is no whole page\n";
        if (!Exists(report.path + ".bak") || ReadFile(report.path + ".bak") != original)
          found += report.path + " has no true backup\n";
        ++locked;
      } else if (text) {
        if (report.outcome != FileOutcome::kFailed) found += report.path + " is reported done\n";
        // A text file that failed must leave no half-written page behind.
        if (Exists(page)) found += page + " exists although its text file was not locked\n";
        ++failed;
      } else {
        found += report.path + " is neither its original nor reported locked\n";
      }
      // Whatever the outcome, any backup that exists must equal the original.
      if (Exists(report.path + ".bak") && ReadFile(report.path + ".bak") != original)
        found += report.path + ".bak is no true copy\n";
      // Each failure must carry the system's text for a full disk, not some other error.
      if (report.outcome == FileOutcome::kFailed && report.reason.find("No space left on device") == std::string::npos)
        found += report.path + " failed for another reason: " + report.reason + "\n";
    }
    if (host.reports.size() != originals.size()) found += "not every file was reported\n";
    // A locked file and a failed file both being present proves the disk filled part way through
    // the run.
    if (locked == 0 || failed == 0) found += "the disk did not fill part way through\n";
    // The first host message must list the files that were not locked.
    if (host.messages.empty() || host.messages[0].find(" file(s) were not locked:") == std::string::npos)
      found += "the message does not say which files were not locked\n";
    return found;
  });
  if (!problems) GTEST_SKIP() << "mounting a small tmpfs is not allowed here (needs CAP_SYS_ADMIN)";
  EXPECT_EQ(*problems, "");
}

}  // namespace
}  // namespace quorvel
