// Reading a protected page back into what was locked, with one account's
// user ID and password: for publishers whose backups are gone. Works on
// pages of both formats, whatever template they were made from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/page_format.h"
#include "engine/strong_format.h"

namespace quorvel {

struct RecoveredPage {
  enum class Status {
    kRecovered,   // `content` holds what was locked
    kNotOurPage,  // no credential table: not a page a lock run wrote
    kWrongLogin,  // no account of the page has this user ID and password
    kDamaged,     // the account opens the page, but its content cannot be read
  };
  Status status = Status::kNotOurPage;
  PageFormat format = PageFormat::kCompatible;
  // The bytes the lock run encrypted: the page as it was (for pages locked
  // with "double bytes", with its characters written as references), or
  // for a text file the page that shows it (see UnwrapTextPage).
  std::string content;
  std::string reason;  // for kDamaged
  // What the login reaches besides the page: the site key of a strong page
  // of a run that protected assets.
  std::optional<strong::SiteAccess> site;
};

// Finds the page's credential table and payload, checks the account and
// decrypts. The compatible format's payload is where the default templates
// put it; in a page of another template it is the one stretch of six-bit
// text that decrypts to something page-like, and the page is called
// damaged when that is not clear. A strong payload is recognised by its
// authentication tag wherever it is.
RecoveredPage RecoverPage(std::string_view page, std::string_view userId, std::string_view password);

// The format of the credential table `page` holds first; nothing when it
// holds none (it is not one of our pages).
std::optional<PageFormat> ProtectedPageFormat(std::string_view page);

// The text of a text file inside the page a lock run made of it (as UTF-8,
// the form it was locked in); nothing when `content` is not such a page.
std::optional<std::string> UnwrapTextPage(std::string_view content);

}  // namespace quorvel
