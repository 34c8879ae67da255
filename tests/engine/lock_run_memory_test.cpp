// A lock run streams each file through fixed-size buffers, so its memory
// does not grow with the size of the files: a run over files much larger
// than that bound, on the roads that rewrite content (a page with "double
// bytes", a text file), stays within it. The run goes on in a child process
// so that its peak resident size is its own.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "engine/lock_run.h"
#include "tests/support/page_reader.h"
#include "tests/support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_ADDRESS_SANITIZER 1
#endif
#endif

namespace quorvel {
namespace {

using testing::RecordingHost;
using testing::TempDir;

constexpr long kMostGrowthKb = 64 << 10;
constexpr std::size_t kFileBytes = 80 << 20;

void WriteLargeFile(const std::string& path) {
  std::string line = "<p>caf\xC3\xA9 na\xC3\xAFve \xE4\xBD\xA0\xE5\xA5\xBD & a < b</p>\n";
  std::string chunk;
  while (chunk.size() < (1 << 20)) chunk += line;
  chunk.resize(1 << 20);
  std::ofstream out(path, std::ios::binary);
  for (std::size_t written = 0; written < kFileBytes; written += chunk.size()) out.write(chunk.data(), chunk.size());
}

std::size_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

long PeakResidentKb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(LockRunMemory, FilesLargerThanTheBoundAreLockedWithinIt) {
#ifdef QUORVEL_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer keeps freed memory for itself; the bound is measured without it";
#endif
  TempDir dir(testing::MemoryTempBase());
  CProjectData project;
  project.users = {{"alice", "pw", "", ""}};
  project.options.templateName = "default.htm";
  project.options.strongFormat = false;  // compatible pages
  project.options.doubleByte = true;
  project.options.backupFiles = false;
  for (const char* name : {"large.htm", "large.txt"}) {
    WriteLargeFile(dir.File(name));
    project.files.push_back(MakeFileItem(dir.File(name)));
  }
  LockEnvironment environment;
  environment.templatePath = testing::TestTemplatePath();

  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeEnds[0]);
    const long before = PeakResidentKb();
    RecordingHost host;
    const RunOutcome outcome = RunLock(project, host, environment);
    const std::string result = std::to_string(outcome == RunOutcome::kCompleted ? 1 : 0) + " " +
                               std::to_string(PeakResidentKb() - before);
    const bool sent = ::write(pipeEnds[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  std::string result;
  char buffer[64];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed, status " << status;

  const std::size_t space = result.find(' ');
  ASSERT_NE(space, std::string::npos) << result;
  EXPECT_EQ(result.substr(0, space), "1") << "the run did not lock both files";
  const long growthKb = std::stol(result.substr(space + 1));
  EXPECT_LT(growthKb, kMostGrowthKb) << "the run's memory grew by " << growthKb / 1024 << " MB over two files of "
                                     << (kFileBytes >> 20) << " MB";
  // Both pages were written whole: the text file's page holds every line.
  EXPECT_GT(SizeOf(dir.File("large.txt.htm")), kFileBytes);
  EXPECT_GT(SizeOf(dir.File("large.htm")), kFileBytes);
}

}  // namespace
}  // namespace quorvel
