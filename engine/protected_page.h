// Recognises the pages a lock run writes, whatever template they were made
// from: every such page carries a credential table, the opening of a
// compatible table through its first entry (default_table.h), or on a
// strong page the opening of a strong table through its first account
// (strong_format.h). An ordinary page has no reason to hold either.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_env.h"

namespace quorvel {

// Looks for a credential table in bytes given in pieces.
class ProtectedPageDetector {
 public:
  void Feed(std::string_view piece);
  bool found() const { return found_; }

 private:
  std::string carry_;  // the end of the previous piece, where a table may start
  bool found_ = false;
};

// Whether `bytes` hold a credential table.
bool HoldsCredentialTable(std::string_view bytes);

// Reads `file` from its start and tells whether it is one of our pages.
platform::Status IsProtectedPage(platform::ReadableFile& file, bool* isProtected);

}  // namespace quorvel
