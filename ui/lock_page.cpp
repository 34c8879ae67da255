#include "ui/lock_page.h"

#include <QApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "persist/template_catalogue.h"
#include "res/strings/run_words.h"
#include "ui/list_views.h"
#include "ui/file_list_model.h"
#include "ui/icons.h"
#include "ui/link_label.h"
#include "ui/message_box.h"
#include "ui/progress_dlg.h"
#include "ui/recover_dlg.h"
#include "ui/run_bridge.h"
#include "ui/share_links_dlg.h"
#include "ui/text_convert.h"
#include "ui/ui_environment.h"

namespace quorvel::ui {

CLockPage::CLockPage(WizardContext& context, QWidget* parent) : CWizardPage(context, parent) {
  setObjectName("lockPage");
  lockButton_ = new QPushButton("&Lock", this);
  lockButton_->setObjectName("lockButton");
  unlockButton_ = new QPushButton("&Unlock", this);
  unlockButton_->setObjectName("unlockButton");
  shareLinksButton_ = new QPushButton("Share lin&ks...", this);
  shareLinksButton_->setObjectName("shareLinksButton");
  shareLinksButton_->setToolTip("Links that open the strong pages without a password, each revocable on its own");
  recoverButton_ = new QPushButton("Re&cover...", this);
  recoverButton_->setObjectName("recoverButton");
  recoverButton_->setToolTip("Turn locked pages back into what was locked when their backups are gone");
  for (QPushButton* button : {lockButton_, unlockButton_, shareLinksButton_, recoverButton_}) {
    button->setAutoDefault(false);
  }

  resultModel_ = new CFileListModel(project().lockedFiles, /*withResultColumn=*/true, this);
  resultModel_->SetRowIcon(icons::LockedPage());
  resultList_ = new QTreeView(this);
  resultList_->setObjectName("resultList");
  resultList_->setModel(resultModel_);
  resultList_->setAccessibleName("Results of the last run");
  reasonLabel_ = new QLabel(this);
  reasonLabel_->setObjectName("lockReasonLabel");
  reasonLabel_->setWordWrap(true);
  SetUpReportList(resultList_);
  AutoSizeColumns(resultList_);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lockButton_);
  buttons->addWidget(unlockButton_);
  buttons->addStretch(1);
  buttons->addWidget(shareLinksButton_);
  buttons->addWidget(recoverButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  // Under the buttons, across the page: the reason is read whole however
  // narrow the window.
  layout->addWidget(reasonLabel_);
  layout->addWidget(resultList_, 1);

  progressDlg_ = new CProgressDlg(this);
  bridge_ = new CRunBridge(this);

  connect(lockButton_, &QPushButton::clicked, this, [this]() { StartRun(RunKind::kLock); });
  connect(unlockButton_, &QPushButton::clicked, this, [this]() { StartRun(RunKind::kUnlock); });
  connect(shareLinksButton_, &QPushButton::clicked, this, &CLockPage::OpenShareLinksDialog);
  connect(recoverButton_, &QPushButton::clicked, this, &CLockPage::OpenRecoverDialog);
  connect(resultList_, &QTreeView::doubleClicked, this, &CLockPage::OpenSelectedFile);
  connect(progressDlg_, &CProgressDlg::CancelRequested, this, &CLockPage::CancelRun);

  connect(bridge_, &CRunBridge::ProgressShown, progressDlg_, &CProgressDlg::ShowOverOwner);
  connect(bridge_, &CRunBridge::ProgressHidden, progressDlg_, &QWidget::hide);
  connect(bridge_, &CRunBridge::ProgressStageSet, progressDlg_, &CProgressDlg::SetStage);
  connect(bridge_, &CRunBridge::ProgressRangeSet, progressDlg_, &CProgressDlg::SetRange);
  connect(bridge_, &CRunBridge::ProgressPositionSet, progressDlg_, &CProgressDlg::SetPosition);
  connect(bridge_, &CRunBridge::ResultRowsCleared, resultModel_, &CFileListModel::Clear);
  connect(bridge_, &CRunBridge::ResultRowsAppended, this,
          [this](const std::vector<FileItem>& rows) { resultModel_->Append(rows); });
  connect(bridge_, &CRunBridge::FilesReported, this, &CLockPage::OnFilesReported);
  connect(bridge_, &CRunBridge::Refused, this,
          [this](const RefusalReport& report) { pendingMessages_.append(QString::fromStdString(RefusalText(report))); });
  connect(bridge_, &CRunBridge::RunEndReported, this, [this](const RunEndReport& report) {
    pendingMessages_.append(QString::fromStdString(RunEndText(report)));
    pendingNotes_.insert(pendingNotes_.end(), report.notes.begin(), report.notes.end());
  });
  connect(bridge_, &CRunBridge::RunStopped, this,
          [this](const QString& what) { pendingMessages_.append("The run stopped: " + what); });
  connect(bridge_, &CRunBridge::FormatReported, this,
          [this](const FormatReport& report) { formatWarning_ = FormatWarning(report); });
  connect(bridge_, &CRunBridge::Finished, this, &CLockPage::OnFinished);
  UpdateCommands();
}

CLockPage::~CLockPage() {
  // The worker must not outlive the rows it reports into.
  bridge_->RequestCancel();
  bridge_->Wait();
}

bool CLockPage::RunInProgress() const { return bridge_->Running() || finishing_; }

void CLockPage::SetRunInProgress(bool running) {
  // The list stays usable; only the commands wait for the run to end.
  running_ = running;
  UpdateCommands();
}

void CLockPage::ProjectLoaded() { UpdateCommands(); }

QString CLockPage::LockRefusal() const {
  const CProjectData& now = context_.project;
  if (now.files.empty()) return "Nothing to lock yet: add the pages to protect on the Select Files page.";
  if (now.singlePasswordMode) {
    if (now.singlePassword.empty()) return "No password to lock with: type the shared password on the User/Password page.";
  } else if (now.users.empty()) {
    return "No one could open the pages: add user accounts on the User/Password page, or choose single password "
           "mode there.";
  }
  if (now.options.protectAssets && !now.options.strongFormat) {
    return QString::fromStdString(RefusalText({RunRefusal::kAssetsNeedStrong, std::nullopt, 0, {}, {}})) +
           " Check \"Strong protection\" on the Options page, or clear the box that protects the site's other files.";
  }
  return {};
}

void CLockPage::UpdateCommands() {
  const QString refusal = LockRefusal();
  lockButton_->setEnabled(!running_ && refusal.isEmpty());
  unlockButton_->setEnabled(!running_ && !context_.project.files.empty());
  shareLinksButton_->setEnabled(!running_);
  recoverButton_->setEnabled(!running_ && !context_.project.files.empty());
  reasonLabel_->setText(running_ ? QString() : refusal);
  reasonLabel_->setVisible(!reasonLabel_->text().isEmpty());
  lockButton_->setToolTip(refusal);
}

void CLockPage::CancelRun() {
  if (bridge_->Running()) bridge_->RequestCancel();
}

void CLockPage::OpenShareLinksDialog() {
  if (running_) return;
  CShareLinksDlg dialog(project(), this);
  if (dialog.exec() != QDialog::Accepted || dialog.links() == project().shareLinks) return;
  project().shareLinks = dialog.links();
  emit ProjectEdited();
}

void CLockPage::OpenRecoverDialog() {
  if (running_ || project().files.empty()) return;
  CRecoverDlg dialog(project().singlePasswordMode, project().files.size(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  StartRun(RunKind::kRecover, dialog.Account());
}

void CLockPage::StartRun(RunKind kind, const RecoverAccount& account) {
  if (RunInProgress()) return;  // a second press during a run does nothing
  runKind_ = kind;
  pendingMessages_.clear();
  pendingNotes_.clear();
  formatWarning_.clear();
  reports_.clear();
  rowOfPath_.clear();
  if (kind == RunKind::kUnlock) {
    for (int row = resultModel_->rowCount() - 1; row >= 0; --row) {
      const QString path = PathToQt(resultModel_->Row(row).path);
      rowOfPath_[path] = row;
      // A text file's row may name its page; unlock reports the text file.
      if (path.endsWith(".txt.htm", Qt::CaseInsensitive)) rowOfPath_[path.chopped(4)] = row;
    }
  }

  // The run reads this copy, so edits made after the press cannot reach it.
  auto snapshot = std::make_shared<CProjectData>(project());
  const LockEnvironment environment = context_.environment.Lock(*snapshot);
  backupsBeside_ = snapshot->options.backupFiles && environment.backups.Beside();
  const RunFunctions runs = context_.runs;
  CRunBridge::Run run;
  const std::string home = HomeFolder();
  if (kind == RunKind::kLock) {
    // The site is chosen on the worker: it reads every folder of the site.
    const std::string workerScript = AssetWorkerPathFor(context_.environment.Paths());
    run = [snapshot, environment, runs, workerScript, home](RunHost& host) {
      LockEnvironment withSite = environment;
      if (std::optional<RefusalReport> refusal = AddProjectSite(*snapshot, withSite, workerScript, home)) {
        host.ReportRefusal(*refusal);
        return RunOutcome::kRefused;
      }
      return runs.lock(*snapshot, host, withSite);
    };
    runProject_ = snapshot;
  } else if (kind == RunKind::kRecover) {
    std::vector<FileItem> pages;
    for (const FileItem& file : snapshot->files) pages.push_back(MakeFileItem(PageOf(file.path)));
    resultModel_->Clear();
    run = [pages, account, runs, home](RunHost& host) {
      // The protected assets under the pages' folders come back too, first:
      // their key is read from the pages, which must still be there when an
      // asset is.
      std::vector<std::string> assets;
      if (std::optional<RefusalReport> refusal = ProjectAssets(pages, home, assets)) {
        host.ReportRefusal(*refusal);
        return RunOutcome::kRefused;
      }
      std::vector<FileItem> files;
      for (const std::string& path : assets) files.push_back(MakeFileItem(path));
      files.insert(files.end(), pages.begin(), pages.end());
      // One row per file, in file order, each with its report: the run
      // reports each file by its index.
      host.ClearResultRows();
      AssetMarkingHost marking(host, assets, /*withRows=*/true);
      return runs.recover(files, account, marking);
    };
  } else {
    run = [snapshot, runs](RunHost& host) { return runs.unlock(*snapshot, host); };
  }
  if (!bridge_->Start(std::move(run))) return;
  SetRunInProgress(true);
  emit RunStarted();
}

void CLockPage::OnFilesReported(const std::vector<FileReport>& reports) {
  std::vector<std::pair<int, QString>> results;
  results.reserve(reports.size());
  std::vector<int> assets;
  for (const FileReport& report : reports) {
    reports_.push_back(report);
    const QString text = ToQt(OutcomeText(report.outcome, report.reason));
    int row = -1;
    if (runKind_ != RunKind::kUnlock) {
      // Every file of a lock or recover run that reaches its loop gets one
      // row, in file order, so the file's index is its row.
      row = static_cast<int>(report.index);
    } else if (auto found = rowOfPath_.find(PathToQt(report.path)); found != rowOfPath_.end()) {
      row = found.value();
    }
    if (row < 0) continue;
    results.emplace_back(row, text);
    if (report.asset) assets.push_back(row);
  }
  resultModel_->SetResults(results);
  resultModel_->MarkAssets(assets);
}

void CLockPage::OnFinished() {
  const bool progressWasShown = progressDlg_->isVisible();
  progressDlg_->hide();
  // Give the keyboard back to the window the progress window covered.
  if (progressWasShown) window()->activateWindow();
  // Keys stretched by the run spare the next lock of the same accounts,
  // whatever was edited meanwhile: a key serves only the account it was
  // made for.
  if (std::shared_ptr<CProjectData> ran = std::exchange(runProject_, nullptr)) {
    project().keptKeys = std::move(ran->keptKeys);
  }
  // The commands wait until the rows and the closing message say what is
  // on disk.
  finishing_ = true;
  LookAtDisk(!reports_.empty(), [this](const RunSummary& summary) { ShowRunEnd(summary); });
}

namespace {

// What a look at the disk after a run found: each report's row, and the
// run's closing count when it was asked for.
struct DiskLook {
  std::vector<RowOnDisk> rows;
  RunSummary summary;
};

}  // namespace

void CLockPage::LookAtDisk(bool summarise, std::function<void(const RunSummary&)> then) {
  auto* watcher = new QFutureWatcher<DiskLook>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, then = std::move(then)]() {
    const DiskLook look = watcher->result();
    watcher->deleteLater();
    // Made once: each icon is read from its file when made.
    const QIcon problem = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    const QIcon locked = icons::LockedPage();
    const QIcon plain = icons::WebPage();
    std::vector<CFileListModel::RowState> states;
    states.reserve(look.rows.size());
    for (std::size_t i = 0; i < look.rows.size() && i < reports_.size(); ++i) {
      const FileReport& report = reports_[i];
      int row = -1;
      if (runKind_ != RunKind::kUnlock) {
        row = static_cast<int>(report.index);
      } else if (auto found = rowOfPath_.find(PathToQt(report.path)); found != rowOfPath_.end()) {
        row = found.value();
      }
      if (row < 0 || row >= resultModel_->rowCount()) continue;
      const RowOnDisk& state = look.rows[i];
      const QIcon& icon = state.mark == RowOnDisk::Mark::kProtected ? locked
                          : state.mark == RowOnDisk::Mark::kPlain   ? plain
                                                                    : problem;
      states.push_back({row, state.text, icon, state.sizeText});
    }
    resultModel_->SetRowStates(states);
    AutoSizeColumns(resultList_);
    then(look.summary);
  });
  watcher->setFuture(QtConcurrent::run([kind = runKind_, reports = reports_, beside = backupsBeside_, summarise]() {
    DiskLook look;
    look.rows.reserve(reports.size());
    for (const FileReport& report : reports) look.rows.push_back(DescribeRow(kind, report.path, report));
    if (summarise) look.summary = SummariseRun(kind, reports, beside);
    return look;
  }));
}

void CLockPage::ShowRunEnd(const RunSummary& summary) {
  finishing_ = false;
  SetRunInProgress(false);
  emit RunEnded();
  QStringList messages = std::exchange(pendingMessages_, {});
  const std::vector<NoteReport> runNotes = std::exchange(pendingNotes_, {});
  const bool summarised = !reports_.empty();
  if (summarised) {
    // The run's closing words are replaced by a count of what is on disk
    // now; the copies beside the pages are named there.
    if (!messages.isEmpty()) messages.removeLast();
    messages.append(summary.text);
  }
  QStringList notes;
  for (const NoteReport& note : runNotes) {
    if (summarised && note.note == RunNote::kBackupsBesidePages) continue;
    notes.append(QString::fromStdString(NoteText(note)));
  }
  // What compatible pages do not protect comes first among the notes.
  if (!formatWarning_.isEmpty()) notes.prepend(std::exchange(formatWarning_, {}));
  // The run's notes go below its final message, in the same box: one box
  // to read and close after a run, not one per remark.
  if (!notes.isEmpty()) {
    if (messages.isEmpty()) messages.append(QString());
    QStringList parts = notes;
    if (!messages.last().isEmpty()) parts.prepend(messages.last());
    messages.last() = parts.join("\n\n");
  }
  for (int i = 0; i < messages.size(); ++i) {
    const bool last = i == messages.size() - 1;
    if (last && summarised && summary.allDone && notes.isEmpty()) {
      MessageBox::Information(this, messages[i]);
    } else {
      MessageBox::Warning(this, messages[i]);
    }
  }
  if (runKind_ == RunKind::kLock && !summary.plainOriginals.empty()) {
    OfferToRemovePlainOriginals(summary.plainOriginals, [this]() { emit RunMessagesShown(); });
    return;
  }
  emit RunMessagesShown();
}

void CLockPage::OfferToRemovePlainOriginals(const std::vector<std::string>& originals, std::function<void()> then) {
  QString question = originals.size() == 1
                         ? QString("The plain text \"%1\" is still beside its locked page.").arg(PathToQt(originals[0]))
                         : QString("%1 text files are still beside their locked pages in plain text.").arg(originals.size());
  question += backupsBeside_ ? " Remove the plain originals now? Their .bak backups keep a copy."
                             : " Remove the plain originals now? The text is then only in the locked pages.";
  if (MessageBox::Show(this, MessageBox::Kind::kQuestion, question, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::No) != QMessageBox::Yes) {
    then();
    return;
  }
  QStringList kept;
  for (const std::string& path : originals) {
    if (!QFile::remove(PathToQt(path))) kept << PathToQt(path);
  }
  finishing_ = true;
  SetRunInProgress(true);
  LookAtDisk(false, [this, kept, then = std::move(then)](const RunSummary&) {
    finishing_ = false;
    SetRunInProgress(false);
    if (!kept.isEmpty()) MessageBox::Warning(this, "These files could not be removed:\n" + kept.join('\n'));
    then();
  });
}

void CLockPage::OpenSelectedFile() {
  const QList<int> selected = SelectedRows(resultList_);
  if (selected.isEmpty()) return;
  CLinkLabel::OpenOrReport(this, PathToQt(resultModel_->Row(selected.first()).path));
}

}  // namespace quorvel::ui
