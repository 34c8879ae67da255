#include "ui/file_dialogs.h"

#include <QFileDialog>
#include <QQueue>

namespace quorvel::ui {
namespace {

struct TestState {
  bool testMode = false;
  QQueue<QStringList> answers;
  QList<FileDialogs::Request> requests;
};

TestState& State() {
  static TestState state;
  return state;
}

// Records the request; in test mode gives the queued answer.
bool Answered(const FileDialogs::Request& request, QStringList& answer) {
  TestState& state = State();
  state.requests.append(request);
  if (!state.testMode) return false;
  answer = state.answers.isEmpty() ? QStringList() : state.answers.dequeue();
  return true;
}

QStringList Run(QWidget* parent, const FileDialogs::Request& request) {
  QStringList answer;
  if (Answered(request, answer)) return answer;
  QFileDialog dialog(parent, request.caption);
  dialog.setObjectName("fileDialog");
  dialog.setNameFilters(request.filters.split(";;", Qt::SkipEmptyParts));
  dialog.setDefaultSuffix(request.defaultSuffix);
  switch (request.kind) {
    case FileDialogs::Kind::kOpenFile: dialog.setFileMode(QFileDialog::ExistingFile); break;
    case FileDialogs::Kind::kOpenFiles: dialog.setFileMode(QFileDialog::ExistingFiles); break;
    case FileDialogs::Kind::kSaveFile:
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode(QFileDialog::AnyFile);
      break;
    case FileDialogs::Kind::kFolder:
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly);
      break;
  }
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

QString First(const QStringList& paths) { return paths.isEmpty() ? QString() : paths.first(); }

}  // namespace

QString FileDialogs::OpenFile(QWidget* parent, const QString& caption, const QString& filters,
                              const QString& defaultSuffix) {
  return First(Run(parent, {Kind::kOpenFile, caption, filters, defaultSuffix}));
}

QStringList FileDialogs::OpenFiles(QWidget* parent, const QString& caption, const QString& filters,
                                   const QString& defaultSuffix) {
  return Run(parent, {Kind::kOpenFiles, caption, filters, defaultSuffix});
}

QString FileDialogs::SaveFile(QWidget* parent, const QString& caption, const QString& filters,
                              const QString& defaultSuffix) {
  return First(Run(parent, {Kind::kSaveFile, caption, filters, defaultSuffix}));
}

QString FileDialogs::Folder(QWidget* parent, const QString& caption, const QString& startFolder) {
  QStringList answer;
  Request request{Kind::kFolder, caption, {}, {}};
  if (Answered(request, answer)) return First(answer);
  return QFileDialog::getExistingDirectory(parent, caption, startFolder, QFileDialog::ShowDirsOnly);
}

void FileDialogs::SetTestMode(bool on) { State().testMode = on; }
void FileDialogs::SetNextAnswer(const QStringList& paths) { State().answers.enqueue(paths); }
const QList<FileDialogs::Request>& FileDialogs::Requests() { return State().requests; }
void FileDialogs::ClearRequests() {
  State().requests.clear();
  State().answers.clear();
}

}  // namespace quorvel::ui
