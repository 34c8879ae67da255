// Runs the quorvel-cli executable with arguments and standard input and
// captures what it prints.
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace quorvel::testing {

struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

CliResult RunCli(const std::vector<std::string>& args, const std::string& input = "");

// The same, with standard output going to `stdoutPath` (such as /dev/full);
// `out` stays empty.
CliResult RunCliInto(const std::vector<std::string>& args, const std::string& stdoutPath);

// A quorvel-cli started in a session of its own with standard input empty
// and standard output on a pipe the test reads as the program writes it.
class CliProcess {
 public:
  explicit CliProcess(const std::vector<std::string>& args);
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // Reads standard output until it holds `text`; false when it ends first.
  bool ReadUntil(const std::string& text);
  void Signal(int signal);
  // Reads the rest, waits for the end and returns all it printed.
  CliResult Finish();

 private:
  int pid_ = -1;
  int out_ = -1;
  std::string outText_;
  TempDir io_;
  std::string errPath_ = io_.File("err");
};

}  // namespace quorvel::testing
