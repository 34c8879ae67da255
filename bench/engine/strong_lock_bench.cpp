// A strong lock run's cost per account at the default 600,000 iterations,
// beside OpenSSL's own PBKDF2-HMAC-SHA256 measured in the same run: the key
// derivation is meant to dominate, so the run's time per account should be
// about one derivation divided by the cores the run spreads them over.
//   bench_strong_lock [ACCOUNTS] [FILES]
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/lock_run.h"
#include "engine/strong_format.h"
#include "res/strings/run_words.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts a steady_clock duration to seconds as a double, so each measurement below is reported
// in the same unit.
double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Takes the vector by value, so sorting leaves the caller's copy alone; for an even count it
// returns the upper of the two middle values, e.g. four times give index 2.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One PBKDF2-HMAC-SHA256 derivation straight through OpenSSL.
double OpenSslDerivationSeconds() {
  std::vector<double> times;
  unsigned char key[32];
  // The salt's 48 characters are passed as 48 bytes, leaving out the terminating null, and 14 is
  // the length of "bench password".
  const char salt[] = "0123456789abcdef0123456789abcdef0123456789abcdef";
  // Three derivations, so Median returns the middle one (index 1) and a single slow run does not
  // set the reference.
  for (int run = 0; run < 3; ++run) {
    const Clock::time_point start = Clock::now();
    PKCS5_PBKDF2_HMAC("bench password", 14, reinterpret_cast<const unsigned char*>(salt), 48,
                      static_cast<int>(quorvel::strong::kDefaultIterations), EVP_sha256(), 32, key);
    times.push_back(Seconds(Clock::now() - start));
  }
  return Median(times);
}

// Collects the run's refusal and end texts instead of showing them; the last one is printed only
// if the run fails.
class QuietHost : public quorvel::RunHost {
 public:
  void ReportRefusal(const quorvel::RefusalReport& report) override { messages.push_back(quorvel::RefusalText(report)); }
  void ReportRunEnd(const quorvel::RunEndReport& report) override { messages.push_back(quorvel::RunEndText(report)); }
  std::vector<std::string> messages;
};

// A strong lock run over `files` small pages for `accounts` accounts.
double LockRunSeconds(const std::filesystem::path& root, int accounts, int files) {
  // Both lock runs use the same root, so everything from the previous run is removed before the
  // pages are rebuilt.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "templates");
  // The template is written once to disk and reached through both environment.templatePath and
  // options.templateName below.
  std::ofstream(root / "templates" / "t.htm") << "<script>var t = %users; var s = \"%bstrong\";</script>%res";
  quorvel::CProjectData project;
  for (int i = 0; i < files; ++i) {
    const std::filesystem::path page = root / ("page" + std::to_string(i) + ".htm");
    std::ofstream(page) << "<html><body><p>page " << i << "</p></body></html>";
    project.files.push_back(quorvel::MakeFileItem(page.string()));
  }
  for (int i = 0; i < accounts; ++i)
    project.users.push_back({"user" + std::to_string(i), "password of user " + std::to_string(i), "", ""});
  project.options.templateName = "t.htm";
  project.options.backupFiles = false;
  // Selects the strong format, whose per-account derivation at kDefaultIterations is what this
  // benchmark compares against OpenSSL.
  project.options.strongFormat = true;
  QuietHost host;
  quorvel::LockEnvironment environment;
  environment.templatePath = (root / "templates" / "t.htm").string();
  // The clock starts only here, so writing the pages and building the project stay out of the
  // figure.
  const Clock::time_point start = Clock::now();
  const quorvel::RunOutcome outcome = quorvel::RunLock(project, host, environment);
  const double seconds = Seconds(Clock::now() - start);
  // A failed run ends the whole process with status 1, since its time would not measure a complete
  // lock.
  if (outcome != quorvel::RunOutcome::kCompleted) {
    std::fprintf(stderr, "the lock run failed: %s\n", host.messages.empty() ? "" : host.messages.back().c_str());
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int accounts = argc > 1 ? std::atoi(argv[1]) : 8;
  const int files = argc > 2 ? std::atoi(argv[2]) : 20;
  // The process id in the folder name keeps two benchmarks running at once from removing each
  // other's pages.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("quorvel-strong-bench-" + std::to_string(::getpid()));

  const double openssl = OpenSslDerivationSeconds();
  // A single account shows the run's fixed cost beside one derivation; a ratio near 1 means the
  // derivation dominates.
  const double one = LockRunSeconds(root, 1, files);
  const double many = LockRunSeconds(root, accounts, files);
  std::filesystem::remove_all(root);

  // hardware_concurrency may return 0, so at least 1 is used, which keeps 1.0 / cores finite.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // With 8 accounts on 4 cores, a derivation-bound run gives a per-account ratio near 1.0 / 4 =
  // 0.25.
  const double perAccount = many / accounts;
  std::printf("strong lock run, %u PBKDF2 iterations, %d small pages, %u cores\n",
              quorvel::strong::kDefaultIterations, files, cores);
  std::printf("  OpenSSL PKCS5_PBKDF2_HMAC, one derivation (reference)  %8.1f ms\n", openssl * 1000);
  std::printf("  lock run, 1 account                                    %8.1f ms  ratio %.2f\n", one * 1000,
              one / openssl);
  std::printf("  lock run, %3d accounts                                  %8.1f ms\n", accounts, many * 1000);
  std::printf("  per account                                            %8.1f ms  ratio %.2f (one derivation per "
              "account over %u cores would be %.2f)\n",
              perAccount * 1000, perAccount / openssl, cores, 1.0 / cores);
  return 0;
}
