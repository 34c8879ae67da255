#include "engine/page_staging.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "engine/asset_format.h"
#include "engine/content_transforms.h"
#include "engine/encodings.h"
#include "engine/page_charset.h"
#include "engine/protected_page.h"
#include "engine/run_files.h"
#include "engine/text_charset.h"
#include "engine/text_page.h"
#include "platform/file_system.h"
#include "platform/temp_file.h"

namespace quorvel {
namespace {

using platform::FileKind;
using platform::FileStatus;
using platform::Status;

// The start of a file, as much as its charset is told from.
Status ReadSample(platform::ReadableFile& file, std::uint64_t size, std::string& sample) {
  return platform::ReadFront(file, static_cast<std::size_t>(std::min<std::uint64_t>(size, kPageCharsetSample)), sample);
}

using TransformChain = std::vector<std::unique_ptr<ContentTransform>>;

// The transforms before encryption, made fresh for each pass over a file:
// a text file is decoded from its own encoding and wrapped as a page (with
// `title`); with "double bytes" the page is rewritten as ASCII from the
// charset it is in. `sample` is the file's start (the whole file when
// `wholeFile`).
std::function<TransformChain()> TransformsFor(const std::string& title, bool textFile, bool doubleByte,
                                              std::string_view sample, bool wholeFile) {
  if (textFile) {
    const std::string charset = DetectTextCharset(sample, wholeFile);
    const ByteOrderMark mark = FindByteOrderMark(sample);
    const std::size_t skipBytes = mark.length > 0 && mark.charset == charset ? mark.length : 0;
    std::optional<PageCharset> pageCharset;
    if (doubleByte) {
      std::string start;
      AppendTextPageStart(title, start);
      pageCharset = FindPageCharset(start, false);
    }
    return [title, charset, skipBytes, pageCharset] {
      TransformChain chain;
      chain.push_back(std::make_unique<TextDecodeTransform>(charset, skipBytes));
      chain.push_back(std::make_unique<TextPageTransform>(title));
      if (pageCharset) chain.push_back(std::make_unique<PageCharRefTransform>(*pageCharset));
      return chain;
    };
  }
  if (!doubleByte) return {};
  const PageCharset pageCharset = FindPageCharset(sample, wholeFile);
  return [pageCharset] {
    TransformChain chain;
    chain.push_back(std::make_unique<PageCharRefTransform>(pageCharset));
    return chain;
  };
}


}  // namespace

StageResult PageStager::Stage(const LockNames& names, const WaitForFile* wait) const {
  platform::FileEnv& env = setup_.env;
  const std::string& path = names.path;
  const bool textFile = !names.asset && IsTextFilePath(path);
  const std::string& outputPath = names.outputPath;
  const std::string& backupPath = names.backupPath;
  StageResult result;
  auto settle = [&](FileOutcome outcome, std::string reason = {}) {
    result.kind = StageResult::Kind::kSettled;
    result.outcome = outcome;
    result.reason = std::move(reason);
    return std::move(result);
  };
  auto fail = [&](std::string reason) { return settle(FileOutcome::kFailed, std::move(reason)); };
  auto job = std::make_unique<StagedPage>();
  // However this ends before the job is handed on, an exception included,
  // what it staged is removed and its files released.
  struct ReleaseUnlessHandedOn {
    platform::FileEnv& env;
    std::unique_ptr<StagedPage>& job;
    ~ReleaseUnlessHandedOn() {
      if (job) ReleaseStagedPage(env, *job);
    }
  } release{env, job};
  job->path = path;
  job->asset = names.asset;
  job->outputPath = outputPath;
  job->backupPath = backupPath;
  std::string reason;
  const OpenLockedResult opened = wait ? OpenLocked(env, path, &job->source, &reason, wait->beforeWait, wait->cancelled)
                                       : TryOpenLocked(env, path, &job->source, &reason);
  switch (opened) {
    case OpenLockedResult::kOpened: break;
    case OpenLockedResult::kFailed: return fail(reason);
    case OpenLockedResult::kSpecialFile: return settle(FileOutcome::kSkipped, reason);
    case OpenLockedResult::kBusy:
      result.kind = StageResult::Kind::kBusy;
      return result;
    case OpenLockedResult::kCancelled: return settle(FileOutcome::kCancelled);
  }
  result.unlocked = job->source.unlocked;
  const FileStatus& source = job->source.status;
  result.size = source.size;
  job->wantsBackup = setup_.backupFiles;
  if (source.size == 0) return settle(FileOutcome::kSkipped);
  if (names.asset) {
    // Without the site key an asset would be written that no login opens.
    if (!setup_.site) return fail("no site key was made for the assets");
    // An asset of ours is left alone when this run's key opens it; under
    // another key it belongs to another run, whose pages alone open it.
    std::string front;
    if (Status status = platform::ReadFront(*job->source.file, asset::kMaxHeaderBytes, front); !status.ok())
      return fail(Because("cannot read the file", status));
    if (const std::optional<asset::Header> header = asset::ParseHeader(front)) {
      if (Status status = platform::ReadFront(
              *job->source.file,
              static_cast<std::size_t>(std::min<std::uint64_t>(asset::FirstChunkEnd(*header), source.size)), front);
          !status.ok())
        return fail(Because("cannot read the file", status));
      if (asset::OpensWith(setup_.site->siteKey, front)) return settle(FileOutcome::kAlreadyProtected);
      return fail(kAssetOfAnotherRun);
    }
  }

  // The page takes the place of the file, or of a page of ours beside a
  // text file; a file the user made read-only is left alone.
  if (!textFile) {
    if (Status status = env.CanWrite(path); !status.ok())
      return fail(status.code() == EACCES || status.code() == EPERM ? std::string("the file is read-only")
                                                                      : Because("cannot write the file", status));
    job->replaces = source;
  } else {
    FileStatus existing;
    Status status = env.Lookup(outputPath, &existing);
    if (status.ok()) {
      if (existing.kind != FileKind::kRegular)
        return fail(NameOf(outputPath) + " exists and " + WhatItIs(existing.kind));
      std::unique_ptr<platform::ReadableFile> page;
      bool ours = false;
      status = env.OpenForReading(outputPath, &page);
      if (status.ok()) status = IsProtectedPage(*page, &ours);
      if (!status.ok()) return fail(Because("cannot read " + NameOf(outputPath), status));
      if (!ours) return fail(NameOf(outputPath) + " already exists and is not a protected page");
      if (!env.CanWrite(outputPath).ok()) return fail(NameOf(outputPath) + " is read-only");
      job->replaces = existing;
    } else if (status.code() != ENOENT && status.code() != ENAMETOOLONG) {
      return fail(Because("cannot look up " + NameOf(outputPath), status));
    }
  }

  // A backup that is already there must be a copy of this very file, or
  // an unlock would later put something else in its place.
  bool backupPresent = false;
  {
    FileStatus existing;
    Status status = env.Lookup(backupPath, &existing);
    if (status.ok()) {
      if (existing.kind != FileKind::kRegular)
        return fail(NameOf(backupPath) + " exists and " + WhatItIs(existing.kind));
      if (existing.SameFileAs(source)) {
        // A second name of the file, left by a run interrupted between
        // making the backup and putting the page in place. Where it cannot
        // be removed (a folder where only its owner may remove names), it
        // is a true copy all the same and serves as the backup.
        switch (RemoveBackupName(env, backupPath, source, [&] {
          FileStatus atPath;
          return env.Lookup(path, &atPath).ok() && atPath.SameFileAs(source);
        })) {
          case NameRemoval::kRemoved: break;
          case NameRemoval::kKept: return fail(kFileChanged);
          case NameRemoval::kFailed: backupPresent = true;
        }
      } else {
        if (!textFile && !names.asset) {
          bool ours = false;
          status = IsProtectedPage(*job->source.file, &ours);
          if (!status.ok()) return fail(Because("cannot read the file", status));
          if (ours) return settle(FileOutcome::kAlreadyProtected);
        }
        bool same = false;
        status = SameContents(env, backupPath, *job->source.file, source.size, &same);
        if (!status.ok()) return fail(Because("cannot read " + NameOf(backupPath), status));
        if (!same) return fail(NameOf(backupPath) + " already exists and is not a copy of this file");
        backupPresent = true;
      }
    } else if (status.code() != ENOENT && status.code() != ENAMETOOLONG) {
      // (a name too long for the file system names no file)
      return fail(Because("cannot look up " + NameOf(backupPath), status));
    }
  }
  if (setup_.backupFiles && !backupPresent) {
    job->backup = textFile ? StagedPage::Backup::kCopy : StagedPage::Backup::kLink;
    // A backup folder outside the site mirrors the site's folders.
    if (!setup_.backups.Beside()) {
      if (Status status = platform::MakeFolders(env, platform::FolderOf(backupPath)); !status.ok())
        return fail(Because("cannot make the backup folder", status));
    }
  }

  // The page's permission bits and owner are those of the file it
  // replaces; a new page beside a text file gets the default bits.
  const FileStatus like =
      job->replaces ? *job->replaces : FileStatus{.mode = static_cast<std::uint32_t>(platform::DefaultFileMode()),
                                                  .uid = static_cast<std::uint32_t>(::geteuid()),
                                                  .gid = static_cast<std::uint32_t>(::getegid())};
  if (Status status = platform::CreateStagingFile(env, outputPath, like.mode, like.uid, like.gid, &job->page);
      !status.ok())
    return fail(Because("cannot create the page in the folder", status));
  if (job->backup == StagedPage::Backup::kCopy) {
    if (Status status =
            platform::CreateStagingFile(env, backupPath, source.mode, source.uid, source.gid, &job->backupCopy);
        !status.ok()) {
      ReleaseStagedPage(env, *job);
      return fail(Because("cannot create the backup copy in the folder", status));
    }
  }

  result.kind = StageResult::Kind::kStaged;
  result.outcome = FileOutcome::kLocked;
  result.page = std::move(job);
  return result;
}

PageWriteResult PageStager::WritePage(StagedPage& job, PageBuffers& buffers) const {
  const FileStatus& source = job.source.status;
  if (job.asset) {
    if (!setup_.site) return {PageWriteResult::Kind::kFailed, "no site key was made for the assets", 0};
    return WriteProtectedAsset({*job.source.file, source.size}, setup_.site->siteKey, asset::MediaTypeFor(job.path),
                               *job.page.file, job.backupCopy.file.get(), buffers);
  }
  const bool textFile = IsTextFilePath(job.path);
  std::function<TransformChain()> makeTransforms;
  if (textFile || setup_.doubleByte) {
    if (Status status = ReadSample(*job.source.file, source.size, buffers.sample); !status.ok())
      return {PageWriteResult::Kind::kFailed, Because("cannot read the file", status), 0};
    makeTransforms = TransformsFor(textFile ? platform::BaseName(job.path) : std::string(), textFile,
                                   setup_.doubleByte, buffers.sample, source.size <= kPageCharsetSample);
  }

  // Each file gets a content key of its own, so no two pages share a
  // keystream.
  std::string table;
  asset::EmbeddedAssets embedded;
  std::function<std::unique_ptr<PayloadEncoder>()> makeEncoder;
  if (setup_.strong) {
    // Without the accounts' keys there is no strong page to write, and a
    // page of the default format would be weaker than the one asked for.
    if (!strongAccounts_) return {PageWriteResult::Kind::kFailed, "the keys of the strong format were not derived", 0};
    const strong::Key contentKey = strong::RandomKey();
    const std::string nonce = strong::RandomBytes(strong::kNonceBytes);
    std::optional<std::string> workerPath;
    if (setup_.site) workerPath = asset::WorkerPathFor(setup_.site->roots, job.outputPath);
    if (workerPath) {
      const strong::SiteAccess access{setup_.site->siteKey, std::move(*workerPath)};
      table = strongAccounts_->TableFor(contentKey, &access);
      // The page's own assets go into it for opening it from disk. A page
      // too large to hold in memory is left without them.
      if (!textFile && embedder_ && source.size <= kMostEmbeddingPageBytes) {
        std::string html;
        if (Status status = platform::ReadFront(*job.source.file, static_cast<std::size_t>(source.size), html);
            !status.ok())
          return {PageWriteResult::Kind::kFailed, Because("cannot read the file", status), 0};
        embedded = embedder_->Embed(setup_.env, job.outputPath, html);
      }
    } else {
      table = strongAccounts_->TableFor(contentKey);
    }
    makeEncoder = [contentKey, nonce] { return StrongPayloadEncoder(contentKey, nonce); };
  } else {
    const std::string contentKey = RandomText(static_cast<int>(kContentKeyLength));
    table = setup_.accounts.TableFor(contentKey);
    makeEncoder = [contentKey] { return DefaultPayloadEncoder(contentKey); };
  }
  PageRecipe recipe{setup_.pieces, table, makeEncoder, makeTransforms, /*refuseProtected=*/!textFile,
                    embedded.text};
  PageWriteResult result =
      WriteProtectedPage({*job.source.file, source.size}, recipe, *job.page.file, job.backupCopy.file.get(), buffers);
  result.embedLeftOut = embedded.leftOut;
  return result;
}

}  // namespace quorvel
