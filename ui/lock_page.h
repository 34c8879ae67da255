// The Lock page: the Lock and Unlock commands and the list of what the last
// lock run did (CProjectData::lockedFiles), with each file's outcome. A run
// works on a copy of the project taken when the button is pressed, on a
// worker thread; the page shows its progress and rows as they come.
#pragma once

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
  void OnRowAppended(const FileItem& row);
  void OnFileReported(const FileReport& report);
  void OnFinished();
  // Shows each reported row as its file is on disk now.
  void RefreshRows();
  // Asks whether to remove the plain originals of text files just locked.
  void OfferToRemovePlainOriginals(const std::vector<std::string>& originals);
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
  QStringList pendingMessages_;
  QStringList pendingNotes_;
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
