/*
 * Runs a file-replacing write once without faults to learn which calls it makes. It then reruns
 * the write with each of those calls in turn failing and then crashing, restoring the original
 * bytes and mode before every run. After each run the file must be exactly the old one or the new
 * one, matching what the write reported. A clean run of n calls leads to 2n faulted runs.
 */
#include "tests/support/replace_faults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/file_system.h"
#include "platform/staging_files.h"
#include "tests/support/faulty_file_env.h"
#include "tests/support/temp_dir.h"

namespace quorvel::testing {
namespace {

// Collects the names in the folder that the staging-file naming rule recognises, to spot
// leftovers.
std::vector<std::string> StagingFilesIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const platform::FileInfo& entry : platform::ListFolder(folder)) {
    if (platform::IsStagingFileName(entry.name)) found.push_back(entry.name);
  }
  return found;
}

// rfind with position 0 matches only at the start of the text.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

void ExpectEveryFaultKeepsAWholeFile(const std::string& path,
                                     const std::function<bool(platform::FileEnv& env)>& write) {
  const std::string folder = platform::FolderOf(path);
  const std::string before = ReadFile(path);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The permission bits are kept so that putBack restores the mode as well as the bytes. The file
  // is unlinked first, and then recreated and chmodded.
  const mode_t mode = st.st_mode & 07777;
  auto putBack = [&] {
    ASSERT_EQ(::unlink(path.c_str()), 0);
    WriteFile(path, before);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  };

  FaultyFileEnv clean;
  ASSERT_TRUE(write(clean));
  const std::string after = ReadFile(path);
  // If the write left the same bytes, the old/new comparison below could not tell the outcomes
  // apart.
  ASSERT_NE(after, before) << "the write must change the file for the check to tell old from new";
  const std::vector<std::string> calls = clean.log();
  ASSERT_FALSE(calls.empty()) << "the write does not go through the env";

  for (std::size_t call = 1; call <= calls.size(); ++call) {
    for (FaultyFileEnv::Mode fault : {FaultyFileEnv::Mode::kFail, FaultyFileEnv::Mode::kCrash}) {
      putBack();
      FaultyFileEnv env;
      env.FailAt(call, fault);
      const bool done = write(env);
      const std::string what = calls[call - 1] + (fault == FaultyFileEnv::Mode::kFail ? " fails" : " crashes");
      // A write reported as done must leave the new content, and one reported as failed must leave
      // the old content.
      EXPECT_EQ(ReadFile(path), done ? after : before) << what << (done ? ": done" : ": failed");
      // The trailing spaces keep "Rename " from matching "RenameNoReplace " and "Sync " from
      // matching "SyncFolder ".
      for (const char* needed : {"CreateNew ", "Append ", "Sync ", "Rename "}) {
        if (StartsWith(calls[call - 1], needed)) {
          EXPECT_FALSE(done) << what;
        }
      }
      // Checked only for plain failures: a crash stops every later call, including the write's own
      // cleanup.
      if (fault == FaultyFileEnv::Mode::kFail) {
        EXPECT_EQ(StagingFilesIn(folder), std::vector<std::string>{}) << what;
      }
      // A crash leaves its staging file for the next run to remove.
      platform::RemoveStaleStagingFiles(platform::DefaultFileEnv(), folder);
    }
  }
}

}  // namespace quorvel::testing
