// What every page of the wizard shares: the project it edits, where the
// settings and templates are, and how the runs are started; and the base
// class through which the window tells its pages about a project load and a
// run in progress.
#pragma once

#include <QWidget>
#include <functional>

#include "engine/lock_run.h"
#include "engine/project_data.h"
#include "engine/recover_run.h"
#include "engine/run_host.h"
#include "engine/unlock_run.h"
#include "ui/ui_environment.h"

namespace quorvel::ui {

// The runs the Lock page starts. The real engine by default; tests put in
// runs of their own to drive the page step by step.
struct RunFunctions {
  std::function<RunOutcome(CProjectData&, RunHost&, const LockEnvironment&)> lock = RunLock;
  std::function<RunOutcome(const CProjectData&, RunHost&)> unlock = UnlockProject;
  std::function<RunOutcome(const std::vector<FileItem>&, const RecoverAccount&, RunHost&)> recover =
      [](const std::vector<FileItem>& pages, const RecoverAccount& account, RunHost& host) {
        return RunRecover(pages, account, host);
      };
};

// Owned by the main window; every page holds a reference to it.
struct WizardContext {
  CProjectData project;
  UiEnvironment environment;
  RunFunctions runs;
};

class CWizardPage : public QWidget {
  Q_OBJECT

 public:
  CWizardPage(WizardContext& context, QWidget* parent);

  // The project was replaced by a load: show what it holds now. Must not
  // write the settings file.
  virtual void ProjectLoaded() {}

  // A lock or unlock run works on a copy of the project; while it does, the
  // pages that edit the project take no edits. By default the whole page is
  // disabled.
  virtual void SetRunInProgress(bool running);

 signals:
  // The user changed something the project file keeps.
  void ProjectEdited();

 protected:
  WizardContext& context_;
  CProjectData& project() { return context_.project; }
};

}  // namespace quorvel::ui
