// The two formats a lock run can write pages in.
#pragma once

namespace quorvel {

// kStrong: AES-256-GCM content under a random key per file, each account's
// copy of the key sealed under a PBKDF2 key; it resists whoever has the
// files. kCompatible: the MD5 credential table and stream cipher that
// templates without "%bstrong" are written for; it keeps casual visitors
// out, and an account holder can read the pages of other accounts.
enum class PageFormat { kCompatible, kStrong };

}  // namespace quorvel
