/*
 * Turns a run's per-file reports into the words and marks shown in the result list and in the
 * closing message. It checks each file on disk again instead of relying on the report alone.
 * DescribeRow gives one row's size text, mark and text for a lock, recover or unlock run.
 * SummariseRun counts the outcomes by label and lists the files not done, the pages still locked
 * and the unprotected copies beside pages, then joins all of it into one message. FormatWarning
 * words the notice for compatible-format pages. Look is the disk check both of them use.
 */
#include "ui/run_results.h"

#include <map>
#include <memory>

#include "engine/protected_page.h"
#include "engine/site_selection.h"
#include "engine/text_page.h"
#include "platform/file_env.h"
#include "res/strings/run_words.h"
#include "ui/text_convert.h"

namespace quorvel::ui {
namespace {

using platform::FileKind;
using platform::FileStatus;

// How many files a closing message names in each of its lists.
constexpr std::size_t kNamed = 10;

// Look leaves every field at false or zero when the path is not a regular file.
struct OnDisk {
  bool exists = false;
  std::uint64_t size = 0;
  bool isProtected = false;
};

// The page check runs only when the file opens for reading. If it fails or finds no protected
// page, the asset check by path decides.
OnDisk Look(const std::string& path) {
  OnDisk found;
  platform::FileEnv& files = platform::DefaultFileEnv();
  FileStatus status;
  // A link or a folder in the file's place is no file of the site's.
  if (!files.Lookup(path, &status).ok() || status.kind != FileKind::kRegular) return found;
  found.exists = true;
  found.size = status.size;
  std::unique_ptr<platform::ReadableFile> file;
  if (files.OpenForReading(path, &file).ok()) {
    bool ours = false;
    // `ours` is used only when IsProtectedPage succeeds; an error leaves isProtected false.
    if (IsProtectedPage(*file, &ours).ok()) found.isProtected = ours;
  }
  if (!found.isProtected) found.isProtected = asset::IsProtectedAssetFile(path);
  return found;
}

// The file on disk a report's row stands for: an asset is its own file,
// whatever its name; a text file's page is beside it.
std::string FileOfReport(const std::string& path, const FileReport& report) {
  return report.asset ? path : PageOf(path);
}

// Any successful lookup counts, whatever the kind of entry. Look, by contrast, wants a regular
// file.
bool Exists(const std::string& path) {
  FileStatus status;
  return platform::DefaultFileEnv().Lookup(path, &status).ok();
}

// Returns what follows the last '/', or the whole path when there is none; "site/docs/a.txt" gives
// "a.txt".
QString NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return PathToQt(slash == std::string::npos ? path : path.substr(slash + 1));
}

// 1 gives "1 file", 3 gives "3 files", and 0 gives "0 files".
QString Files(std::size_t count) { return count == 1 ? QString("1 file") : QString("%1 files").arg(count); }

// Puts each path on a line of its own, each line starting with a newline, for the first kNamed
// paths only. With 13 paths, the last line reads "... and 3 more".
QString List(const std::vector<std::string>& paths) {
  QString text;
  for (std::size_t i = 0; i < paths.size() && i < kNamed; ++i) text += "\n" + PathToQt(paths[i]);
  if (paths.size() > kNamed) text += QString("\n... and %1 more").arg(paths.size() - kNamed);
  return text;
}

}  // namespace

// For a path that IsTextFilePath accepts, the page is the path with ".htm" added. Any other path
// is its own page.
std::string PageOf(const std::string& path) { return IsTextFilePath(path) ? path + ".htm" : path; }

// A failure gets the same handling in every run kind. After that, the run kind chooses the
// wording. The mark starts from what is on disk and becomes kProblem where the disk disagrees with
// the reported outcome.
RowOnDisk DescribeRow(RunKind kind, const std::string& path, const FileReport& report) {
  const bool text = !report.asset && IsTextFilePath(path);
  const OnDisk page = Look(FileOfReport(path, report));
  RowOnDisk row;
  // The size text stays empty when no regular file is there.
  row.sizeText = page.exists ? SizeText(page.size) : std::string();
  row.mark = page.isProtected ? RowOnDisk::Mark::kProtected : RowOnDisk::Mark::kPlain;
  const QString outcome = PathToQt(OutcomeText(report.outcome, report.reason));
  const QString pageName = NameOf(FileOfReport(path, report));

  if (report.outcome == FileOutcome::kFailed) {
    row.mark = RowOnDisk::Mark::kProblem;
    // For a failed file, the disk alone tells whether it is still locked.
    row.text = outcome + (page.isProtected ? "; still locked" : "; not locked");
    return row;
  }
  if (kind == RunKind::kLock) {
    switch (report.outcome) {
      case FileOutcome::kLocked:
      case FileOutcome::kAlreadyProtected:
        // A file reported as locked that is not a protected page on disk now is shown as a
        // problem, whatever the report says.
        if (!page.isProtected) {
          row.mark = RowOnDisk::Mark::kProblem;
          row.text = outcome + ", but the page on disk is not protected now";
        } else if (text && report.outcome == FileOutcome::kLocked && Exists(path)) {
          row.text = "locked into " + pageName + "; the plain text " + NameOf(path) + " is still beside it";
        } else {
          row.text = outcome;
        }
        return row;
      case FileOutcome::kSkipped:
        // When a skip has a reason, the reason's own text is shown. Without a reason, an existing
        // empty file is called empty, and anything else is just skipped.
        row.text = !report.reason.empty()           ? outcome + "; not locked"
                   : page.exists && page.size == 0 ? QString("skipped: the file is empty; not locked")
                                                   : QString("skipped; not locked");
        return row;
      case FileOutcome::kCancelled:
        // A protected page is shown as locked before the cancel reached it; anything else as not
        // changed.
        row.text = page.isProtected ? QString("cancelled; locked before") : QString("cancelled; not changed");
        return row;
      default:
        row.text = outcome;
        return row;
    }
  }
  if (kind == RunKind::kRecover) {
    // `path` is the page: a text file's page gives back the text beside it.
    switch (report.outcome) {
      case FileOutcome::kRecovered:
        // `path` is the page. Dropping its last four characters gives the text file's path when
        // IsTextFilePath accepts the result. The size check keeps that shorter path from being
        // empty.
        if (!report.asset && path.size() > 4 && IsTextFilePath(path.substr(0, path.size() - 4)) && page.exists) {
          row.text = "recovered into " + NameOf(path.substr(0, path.size() - 4)) + "; the page " + pageName +
                     " is still in place (delete it to unpublish)";
        } else if (page.isProtected) {
          row.mark = RowOnDisk::Mark::kProblem;
          row.text = "recovered, but the file on disk is a protected page now";
        } else {
          row.text = "recovered";
        }
        return row;
      case FileOutcome::kCancelled:
        row.text = page.isProtected ? QString("cancelled; still locked") : QString("cancelled; not changed");
        return row;
      default:
        row.text = outcome + "; not changed";
        return row;
    }
  }
  // Unlock.
  switch (report.outcome) {
    case FileOutcome::kRestored:
      // A text file whose page still exists is reported as keeping its page.
      if (text && page.exists) {
        row.text = "backup removed; the page " + pageName + " is still in place (delete it to unpublish)";
      } else if (page.isProtected) {
        row.mark = RowOnDisk::Mark::kProblem;
        row.text = "restored, but the file on disk is a protected page now";
      } else {
        row.text = "restored";
      }
      return row;
    case FileOutcome::kNoBackup:
      // A file never locked (an empty file that lock skipped) has nothing
      // to put back; only a protected page without its backup is a loss.
      if (page.isProtected) {
        row.mark = RowOnDisk::Mark::kProblem;
        row.text = "no backup found; still locked";
      } else {
        row.text = "not locked; nothing to restore";
      }
      return row;
    case FileOutcome::kPageKept:
      // report.path may name either the page or its text file. ".htm" is added only when it is
      // missing, so both cases name the page.
      row.text = "the page " + NameOf(report.path.ends_with(".htm") ? report.path : report.path + ".htm") +
                 " is left in place: its text file was never changed (delete the page to unpublish)";
      return row;
    case FileOutcome::kCancelled:
      row.text = page.isProtected ? QString("cancelled; still locked") : QString("cancelled; not locked");
      return row;
    default:
      row.text = outcome;
      return row;
  }
}

// Each report is looked up on disk again. The opening paragraph depends first on allDone, then on
// whether any file was cancelled, and otherwise gives a count of the files not done.
RunSummary SummariseRun(RunKind kind, const std::vector<FileReport>& reports, bool backupsBeside) {
  RunSummary summary;
  // Because the map is keyed by label, the count line lists the labels in QString order, not in
  // the order the files came.
  std::map<QString, std::size_t> counts;
  std::vector<std::string> notDone;
  std::vector<std::string> stillLocked;  // unlock: protected pages with no backup
  std::size_t changed = 0;
  std::size_t notDoneCount = 0;
  bool cancelled = false;
  std::vector<std::string> backups;
  for (const FileReport& report : reports) {
    const bool protectedNow = Look(FileOfReport(report.path, report)).isProtected;
    QString label;
    bool lostOnDisk = false;
    switch (report.outcome) {
      case FileOutcome::kLocked:
      case FileOutcome::kAlreadyProtected:
        if (protectedNow) {
          label = report.outcome == FileOutcome::kLocked ? "locked" : "already protected";
        } else {
          label = "not protected on disk now";
          lostOnDisk = true;
        }
        // changed counts every kLocked file, even one that is lost on disk now; kAlreadyProtected
        // never counts.
        if (report.outcome == FileOutcome::kLocked) ++changed;
        break;
      case FileOutcome::kSkipped: label = report.reason.empty() ? "skipped (empty)" : "skipped"; break;
      case FileOutcome::kPageKept: label = "page of a text file left in place"; break;
      case FileOutcome::kRestored: label = "restored"; ++changed; break;
      case FileOutcome::kRecovered: label = "recovered"; ++changed; break;
      case FileOutcome::kCancelled: label = "cancelled"; cancelled = true; break;
      case FileOutcome::kFailed: label = "failed"; break;
      case FileOutcome::kNoBackup:
        // A kNoBackup file that is not protected now was never locked, so it is not listed as
        // still locked.
        label = protectedNow ? "no backup found" : "not locked";
        if (protectedNow) stillLocked.push_back(report.path);
        break;
    }
    ++counts[label];
    // A kNoBackup file that is not protected now counts as done, because there was nothing to
    // restore. A file lost on disk is not done, whatever IsDone says.
    const bool done =
        !lostOnDisk && (IsDone(report.outcome) || (report.outcome == FileOutcome::kNoBackup && !protectedNow));
    if (!done) {
      summary.allDone = false;
      ++notDoneCount;
      if (lostOnDisk) {
        notDone.push_back(report.path + ": not a protected page on disk now");
      } else if (report.outcome != FileOutcome::kCancelled) {
        notDone.push_back(report.path + ": " + OutcomeText(report.outcome, report.reason));
      }
    }
    // Only a lock run that locked the file adds it to the copy lists: the ".bak" beside it when
    // backupsBeside is set and that file exists, and the plain text of a text file that still
    // exists.
    if (kind == RunKind::kLock && (report.outcome == FileOutcome::kLocked)) {
      if (backupsBeside && Exists(report.path + ".bak")) backups.push_back(report.path + ".bak");
      if (!report.asset && IsTextFilePath(report.path) && Exists(report.path))
        summary.plainOriginals.push_back(report.path);
    }
  }

  const QString verb = kind == RunKind::kLock ? "locked" : kind == RunKind::kUnlock ? "unlocked" : "recovered";
  QStringList parts;
  if (summary.allDone) {
    parts << (kind == RunKind::kLock     ? "Lock File(s) successfully!"
              : kind == RunKind::kUnlock ? "Unlock File(s) OK!"
                                         : "Recover File(s) OK!");
  } else if (cancelled) {
    if (kind == RunKind::kRecover) {
      parts << (changed == 0 ? QString("The run was cancelled. Nothing was changed.")
                             : "The run was cancelled. " + Files(changed) + (changed == 1 ? " was" : " were") +
                                   " recovered; the others are as they were.");
    } else if (kind == RunKind::kLock) {
      parts << (changed == 0 ? QString("The run was cancelled. Nothing was changed.")
                             : "The run was cancelled. " + Files(changed) + (changed == 1 ? " is" : " are") +
                                   " locked: press Unlock to undo.");
    } else {
      parts << (changed == 0 ? QString("The run was cancelled. Nothing was changed.")
                             : "The run was cancelled. " + Files(changed) + (changed == 1 ? " was" : " were") +
                                   " restored; the others are as they were: press Unlock again to finish.");
    }
  } else {
    // For 2 files out of 5 not done in a lock run, this gives "2 files of 5 were not locked."
    parts << QString("%1 of %2 %3 not %4.")
                 .arg(Files(notDoneCount))
                 .arg(reports.size())
                 .arg(notDoneCount == 1 ? "was" : "were")
                 .arg(verb);
  }
  QStringList countLines;
  // This gives a line such as "failed: 2, locked: 3."
  for (const auto& [label, count] : counts) countLines << QString("%1: %2").arg(label).arg(count);
  parts << countLines.join(", ") + ".";
  if (!notDone.empty()) parts << "Not " + verb + ":" + List(notDone);
  if (!stillLocked.empty())
    parts << "The backup file(s) cannot be found! These pages stay locked:" + List(stillLocked);
  // Backups and plain texts share one paragraph. Each of the two lists is cut after kNamed entries
  // on its own.
  if (!backups.empty() || !summary.plainOriginals.empty()) {
    QString copies = "Unprotected copies are beside the pages; do not publish them:";
    copies += List(backups);
    for (std::size_t i = 0; i < summary.plainOriginals.size() && i < kNamed; ++i)
      copies += "\n" + PathToQt(summary.plainOriginals[i]) + " (the plain text of " +
                NameOf(PageOf(summary.plainOriginals[i])) + ")";
    if (summary.plainOriginals.size() > kNamed)
      copies += QString("\n... and %1 more text files").arg(summary.plainOriginals.size() - kNamed);
    // The advice about a backup folder appears only when there are backups to list, not for plain
    // texts alone.
    if (!backups.empty())
      copies += "\n\nTo keep backups out of the site, choose a backup folder outside it on the Options page, or "
                "publish only the pages.";
    parts << copies;
  }
  summary.text = parts.join("\n\n");
  return summary;
}

// Returns an empty string for any format but kCompatible. The template sentence comes first, and
// only when the template lacks the placeholder; the same flag chooses the closing advice.
QString FormatWarning(const FormatReport& report) {
  if (report.format != PageFormat::kCompatible) return {};
  QString text;
  if (report.templateCannotMakeStrong) {
    text = QString("The template \"%1\" cannot make strong pages: it has no \"%bstrong\" placeholder. ")
               .arg(ToQt(report.templateName));
  }
  text += "These pages are in the compatible format: they keep out casual visitors only, and an account holder can "
          "read the pages of other accounts.";
  text += report.templateCannotMakeStrong
              ? " Choose a template that has it, such as those that come with Quorvel, with \"Template setting...\" "
                "on the Options page."
              : " Check \"Strong protection\" on the Options page for pages that resist whoever has copies of them.";
  return text;
}

}  // namespace quorvel::ui
