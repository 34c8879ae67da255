// quorvel-cli share: prints the link that opens a locked page with a share
// link's key, or with an account's.
#include <algorithm>
#include <cstdio>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/run_printer.h"
#include "engine/share_address.h"
#include "engine/share_links.h"

namespace quorvel::cli {
namespace {

class ShareCommand : public CliCommand {
 public:
  ShareCommand() : CliCommand(Command::kShare, "share") {
    AddCredentials(/*usersFile=*/false);
    AddText("--page", options().sharedPage, "option --page needs a file name");
    // The name is checked while the flags are read, so a bad name fails the command line before
    // the command runs.
    AddValue("--link", [this](const std::string& name) {
      CheckShareLinkName(name);
      options().shareLinkName = name;
    });
    AddLinksFile();
    AddSettings();
  }

  int Run(const CliOptions& options, const platform::ToolPaths& paths) const override;

 private:
  std::optional<std::string> Finish(std::vector<std::string> words, CliOptions& options) const override {
    // At most one URL is taken. A missing one is refused only at the end, after the link and
    // account checks.
    if (words.size() > 1) return "share takes one URL";
    if (!words.empty()) options.shareUrl = words.front();
    // A link name excludes every account flag (accounts, shared password, password file, standard
    // input), and the link's key can only come from a links file.
    if (options.shareLinkName) {
      if (!options.accounts.empty() || options.singlePassword || options.passwordFile || options.passwordStdin)
        return "give either --link NAME or an account, not both";
      if (!options.linksFile) return "--link needs --links-file FILE, the file lock kept the link's key in";
    } else {
      if (options.linksFile) return "--links-file goes with --link NAME";
      if (std::optional<std::string> problem = CheckOneAccount(options)) return problem;
    }
    if (options.shareUrl.empty()) return "no URL given";
    return std::nullopt;
  }
};

int ShareCommand::Run(const CliOptions& options, const platform::ToolPaths& /*paths*/) const {
  // The request starts with no account and no link key; exactly one of the two branches below
  // fills it in.
  ShareRequest request{options.shareUrl, options.sharedPage, "", "", std::nullopt, ""};
  if (options.shareLinkName) {
    std::string error;
    std::optional<std::vector<ShareLink>> links = ReadShareLinks(*options.linksFile, error);
    if (!links) {
      PrintLines(stderr, error, "quorvel-cli: ");
      return kExitRefused;
    }
    // The first link whose name matches is used.
    auto found = std::find_if(links->begin(), links->end(),
                              [&](const ShareLink& link) { return link.name == *options.shareLinkName; });
    if (found == links->end()) {
      PrintLines(stderr,
                 "links file " + *options.linksFile + " holds no share link " + *options.shareLinkName +
                     "; lock with --share-link " + *options.shareLinkName + " first",
                 "quorvel-cli: ");
      return kExitRefused;
    }
    request.linkKey = found->key;
    request.linkName = found->name;
  } else {
    const UserItem account = OneAccount(options);
    request.userId = account.userId;
    request.password = account.password;
  }
  ShareResult result = MakeShareLink(request);
  if (!result.ok) {
    PrintLines(stderr, result.error, "quorvel-cli: ");
    return kExitRefused;
  }
  // Without a link key the link was made from an account's password. The warning goes to standard
  // error, so standard output carries only the link and stays usable in a pipeline.
  if (!request.linkKey) {
    std::fputs("quorvel-cli: warning: this link carries the account's key: whoever has it opens the pages as the "
               "account until its password changes. A share link of its own (lock --share-link NAME) can be "
               "revoked alone and reveals no account's key.\n",
               stderr);
  }
  std::printf("%s\n", result.link.c_str());
  return kExitOk;
}

}  // namespace

std::unique_ptr<CliCommand> MakeShareCommand() { return std::make_unique<ShareCommand>(); }

}  // namespace quorvel::cli
