// Accounts made up at random, for handing out fresh logins in bulk. User IDs
// and passwords come from RandomText, the cryptographic source.
#pragma once

#include <vector>

#include "engine/project_data.h"

namespace quorvel {

// The ranges a person may ask for. A longer password could never be locked
// (kMaxPasswordBytes), and more accounts than this make no sense for pages
// whose script checks every one of them.
inline constexpr int kMinRandomUsers = 1;
inline constexpr int kMaxRandomUsers = 100000;
inline constexpr int kMinRandomTextLength = 1;
inline constexpr int kMaxRandomTextLength = static_cast<int>(kMaxPasswordBytes);

// `count` accounts, each drawn as its user ID (RandomText of
// `userIdLength`) and then its password (RandomText of `passwordLength`),
// with empty e-mail and notes. IDs are not compared with each other. A count
// of 0 or less gives none and a length of 0 or less an empty text; values
// above the ranges are taken as the range's top.
std::vector<UserItem> RandomUsers(int count, int userIdLength, int passwordLength);

}  // namespace quorvel
