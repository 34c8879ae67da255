// The Lock page: the Lock and Unlock commands and the list of what the last
// lock run did (CProjectData::lockedFiles), with each file's outcome. A run
// works on a copy of the project taken when the button is pressed, on a
// worker thread; the page shows its progress and rows as they come.
#pragma once

#include <functional>
#include <memory>

#include <QStringList>
#include <vector>

#include "ui/run_results.h"
#include "ui/wizard_page.h"

class QLabel;
class QPushButton;
class QTreeView;

namespace quorvel::ui {

class CFileListModel;
class CProgressDlg;
class CRunBridge;

class CLockPage : public CWizardPage {
  Q_OBJECT

 public:
  CLockPage(WizardContext& context, QWidget* parent = nullptr);
  ~CLockPage() override;

  void SetRunInProgress(bool running) override;
  void ProjectLoaded() override;

  // Enables Lock only when there is something to lock with someone to open
  // it, and Unlock only when files are listed; says why Lock cannot be
  // pressed. Called whenever the project changes.
  void UpdateCommands();
  // Why Lock cannot run now; empty when it can.
  QString LockRefusal() const;
  QLabel* reasonLabel() const { return reasonLabel_; }

  bool RunInProgress() const;
  QTreeView* resultList() const { return resultList_; }
  CFileListModel* resultModel() const { return resultModel_; }
  CProgressDlg* progressDlg() const { return progressDlg_; }

  // Asks the run in progress to stop after the file it is working on.
  void CancelRun();

  // Opens the Share links dialog; its links go into the project on OK.
  void OpenShareLinksDialog();
  QPushButton* shareLinksButton() const { return shareLinksButton_; }
  // Opens the Recover dialog and, on OK, recovers the pages of the listed
  // files with the account typed there.
  void OpenRecoverDialog();
  QPushButton* recoverButton() const { return recoverButton_; }

 signals:
  void RunStarted();
  // After the progress window is hidden and before the final messages.
  void RunEnded();
  // After the final messages were shown.
  void RunMessagesShown();

 private:
  void StartRun(RunKind kind, const RecoverAccount& account = {});
  void OnFilesReported(const std::vector<FileReport>& reports);
  void OnFinished();
  // Reads how each reported file is on disk now (and, when asked, the
  // closing count of the run) on a worker thread, so that the window goes
  // on answering; shows each row as found, then calls `then`.
  void LookAtDisk(bool summarise, std::function<void(const RunSummary&)> then);
  // The run's closing message, once the rows show what is on disk.
  void ShowRunEnd(const RunSummary& summary);
  // Asks whether to remove the plain originals of text files just locked;
  // calls `then` when the rows show the outcome.
  void OfferToRemovePlainOriginals(const std::vector<std::string>& originals, std::function<void()> then);
  void OpenSelectedFile();

  QPushButton* lockButton_;
  QPushButton* unlockButton_;
  QPushButton* shareLinksButton_;
  QPushButton* recoverButton_;
  QLabel* reasonLabel_;
  QTreeView* resultList_;
  CFileListModel* resultModel_;
  CProgressDlg* progressDlg_;
  CRunBridge* bridge_;

  RunKind runKind_ = RunKind::kLock;
  bool running_ = false;
  // From the end of a run until its closing message was shown: the rows
  // and the message are being made from what is on disk.
  bool finishing_ = false;
  QStringList pendingMessages_;
  std::vector<NoteReport> pendingNotes_;
  // Said after a run that wrote compatible pages; empty otherwise.
  QString formatWarning_;
  std::vector<FileReport> reports_;
  bool backupsBeside_ = false;
  // Unlock outcomes are shown on the result rows of the same path.
  QHash<QString, int> rowOfPath_;
  // The copy of the project a lock run works on: the keys it stretched are
  // taken back into the project when it ends.
  std::shared_ptr<CProjectData> runProject_;
};

}  // namespace quorvel::ui
