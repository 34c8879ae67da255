/*
 * Creates and removes uniquely named scratch folders, and offers file helpers that record trouble
 * as non-fatal test failures instead of throwing. The RecordingHost queries search the reports the
 * host has collected.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvel::testing {

namespace {

std::string DefaultBase() {
  const char* base = std::getenv("TMPDIR");
  // TMPDIR is used when it is set and not empty, otherwise /tmp.
  return base && *base ? base : "/tmp";
}

}  // namespace

TempDir::TempDir() : TempDir(DefaultBase()) {}

TempDir::TempDir(const std::string& base) {
  std::string pattern = base + "/quorvel-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so the pattern becomes the created path. The trailing
  // slash lets callers append file names directly.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + base);
  path_ = pattern + "/";
}

std::string MemoryTempBase() {
  struct stat st {};
  // /dev/shm is used only when it exists as a folder this process can write to, so test files stay
  // in memory. Otherwise the default base is used.
  if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return DefaultBase();
}

TempDir::~TempDir() {
  // Every step takes an error_code, so removal never throws from the destructor.
  std::error_code ignored;
  // Tests may take write permission away; give it back so removal works.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    if (entry.is_directory(ignored)) std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                                                  std::filesystem::perm_options::add, ignored);
  }
  // The root is handled apart because the recursive iterator yields only what is inside it.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write records a failure and lets the test go on.
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // An unreadable file gives an empty string after the failure, so callers can still compare the
    // result.
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string AddProjectFile(CProjectData& project, const TempDir& dir, const std::string& name,
                           const std::string& content) {
  std::string path = dir.File(name);
  WriteFile(path, content);
  project.files.push_back(MakeFileItem(path));
  return path;
}

// Searches newest first, so the latest report for a path wins when the path was reported more than
// once. Returns nullptr if the path has no report.
const FileReport* RecordingHost::ReportOf(const std::string& path) const {
  for (auto it = reports.rbegin(); it != reports.rend(); ++it)
    if (it->path == path) return &*it;
  return nullptr;
}

// Outcomes are returned in the order the reports arrived.
std::vector<FileOutcome> RecordingHost::Outcomes() const {
  std::vector<FileOutcome> outcomes;
  for (const FileReport& report : reports) outcomes.push_back(report.outcome);
  return outcomes;
}

}  // namespace quorvel::testing
