// Writes the images and documents of a site for the lock-run benchmark with
// assets: COUNT files of 50 KB to 200 KB (the same for every run) adding up
// to about TOTAL_MB, as JPEG, PNG and PDF files under FOLDER/img and
// FOLDER/docs. Their bodies are random bytes behind each format's opening,
// as incompressible as real compressed images.
// Usage: make_assets FOLDER [COUNT] [TOTAL_MB]
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_assets FOLDER [COUNT] [TOTAL_MB]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int count = argc > 2 ? std::atoi(argv[2]) : 2000;
  const double totalBytes = (argc > 3 ? std::atof(argv[3]) : 200.0) * 1024 * 1024;
  ::mkdir(folder.c_str(), 0755);
  ::mkdir((folder + "/img").c_str(), 0755);
  ::mkdir((folder + "/docs").c_str(), 0755);

  // Sizes drawn from 50 KB to 200 KB, then scaled to the total asked for.
  std::mt19937_64 random(2025);
  std::vector<double> sizes(static_cast<std::size_t>(count));
  double sum = 0;
  for (double& size : sizes) sum += size = std::uniform_real_distribution<double>(50.0 * 1024, 200.0 * 1024)(random);
  const double scale = totalBytes / sum;

  const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  const std::string png("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16);
  const std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\nstream\n";
  double written = 0;
  std::string body;
  for (int i = 0; i < count; ++i) {
    const std::size_t size = static_cast<std::size_t>(sizes[static_cast<std::size_t>(i)] * scale);
    const int kind = i % 10 < 5 ? 0 : i % 10 < 8 ? 1 : 2;  // half JPEG, some PNG, a fifth PDF
    const std::string& opening = kind == 0 ? jpeg : kind == 1 ? png : pdf;
    body.assign(opening);
    while (body.size() + 8 <= size) {
      const std::uint64_t word = random();
      body.append(reinterpret_cast<const char*>(&word), 8);
    }
    body.resize(size, '\0');
    char name[48];
    std::snprintf(name, sizeof name, kind == 2 ? "/docs/doc%04d.pdf" : kind == 0 ? "/img/photo%04d.jpg" : "/img/chart%04d.png",
                  i);
    std::ofstream(folder + name, std::ios::binary) << body;
    written += static_cast<double>(body.size());
  }
  std::printf("assets: %d files, %.1f MB in %s\n", count, written / 1024 / 1024, folder.c_str());
  return 0;
}
