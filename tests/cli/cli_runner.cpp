/*
 * Runs the built command-line program for tests and returns its exit code and captured output.
 * RunCli and RunCliInto build a shell command with every argument single-quoted, redirect stdin
 * and the output streams to files, and read those files back after std::system returns. CliProcess
 * instead forks the program with stdout on a pipe, so a test can read its output while it runs and
 * send it a signal. Finish then drains the pipe, reaps the child and reads stderr. A CliProcess
 * destroyed without Finish kills and reaps its child.
 */
#include "tests/cli/cli_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace quorvel::testing {
namespace {

// The text is wrapped in single quotes, and each quote inside becomes '\'' (close, escaped quote,
// reopen): it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

}  // namespace

// stdout goes to the caller's path, such as /dev/full, so result.out is left empty; stdin is
// /dev/null.
CliResult RunCliInto(const std::vector<std::string>& args, const std::string& stdoutPath) {
  TempDir io;
  std::string command = ShellQuote(QUORVEL_CLI_PATH);
  for (const std::string& arg : args) command += " " + ShellQuote(arg);
  command = "setsid " + command + " </dev/null >" + ShellQuote(stdoutPath) + " 2>" + ShellQuote(io.File("err"));
  int status = std::system(command.c_str());
  CliResult result;
  // The value from std::system is a wait status; a child ended by a signal is not WIFEXITED, which
  // gives -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = ReadFile(io.File("err"));
  return result;
}

CliProcess::CliProcess(const std::vector<std::string>& args) {
  int pipeFds[2];
  // O_CLOEXEC keeps the pipe's ends out of the program after exec. The dup2 copy on fd 1 does not
  // carry that flag, so stdout stays open.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // argv and its pointers are built before fork, so the child only makes system calls. The
  // pointers stay valid because argv is not changed afterwards.
  std::vector<std::string> argv = {QUORVEL_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setsid();
    int in = ::open("/dev/null", O_RDONLY);
    int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit status 127 marks a child that could not set up its streams or exec the program.
    if (in < 0 || err < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(pipeFds[1], 1);
    ::dup2(err, 2);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The parent closed its write end above, so reads reach end-of-file once the child exits.
  out_ = pipeFds[0];
  if (pid_ < 0) throw std::runtime_error("fork");
}

// Finish sets pid_ to -1; a process still owned here is killed with SIGKILL and reaped, so no
// child outlives the test.
CliProcess::~CliProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

// Output accumulates in outText_, and the whole of it is searched after each read, so text split
// across two reads is still found. A read cut short by a signal is retried; end-of-file or an
// error returns false.
bool CliProcess::ReadUntil(const std::string& text) {
  char buffer[4096];
  while (outText_.find(text) == std::string::npos) {
    ssize_t got = ::read(out_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    outText_.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

void CliProcess::Signal(int signal) { ::kill(pid_, signal); }

CliResult CliProcess::Finish() {
  // The pipe is drained to end-of-file before waiting, so a child blocked on a full pipe can still
  // finish.
  ReadUntil(std::string(1, '\0'));  // (never printed: reads to the end)
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  CliResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = outText_;
  result.err = ReadFile(errPath_);
  return result;
}

// input is written to a file that becomes the program's stdin; stdout and stderr go to files in
// the same temporary folder.
CliResult RunCli(const std::vector<std::string>& args, const std::string& input) {
  TempDir io;
  WriteFile(io.File("in"), input);
  std::string command = ShellQuote(QUORVEL_CLI_PATH);
  for (const std::string& arg : args) command += " " + ShellQuote(arg);
  // setsid keeps the program away from any terminal, as in a pipeline.
  command = "setsid " + command + " <" + ShellQuote(io.File("in")) + " >" + ShellQuote(io.File("out")) + " 2>" +
            ShellQuote(io.File("err"));
  int status = std::system(command.c_str());
  CliResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(io.File("out"));
  result.err = ReadFile(io.File("err"));
  return result;
}

}  // namespace quorvel::testing
