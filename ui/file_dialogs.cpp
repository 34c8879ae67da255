/*
 * Sends every file dialog through one path that first records the request and, in test mode,
 * answers it from a queue instead of showing anything; folder choice takes its own path through
 * the same steps. One function-local static TestState holds the test flag, the answer queue, the
 * log of requests and the optional FolderMemory, shared by all calls. Before a dialog the start
 * folder is looked up in the memory by a kind key, and after an answer the chosen folder is
 * written back. The public methods only fill a Request and, where one path is wanted, keep the
 * first.
 */
#include "ui/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QQueue>

namespace quorvel::ui {
namespace {

struct TestState {
  bool testMode = false;
  QQueue<QStringList> answers;
  // Grows with every dialog, in test mode or not, until ClearRequests.
  QList<FileDialogs::Request> requests;
  // Never deleted here; whoever sets it must keep it alive while it is set.
  FileDialogs::FolderMemory* memory = nullptr;
};

TestState& State() {
  // Built on the first call, so the state exists before any dialog whatever the order of static
  // initialisation.
  static TestState state;
  return state;
}

// The dialogs of folders share one memory; file dialogs are told apart by
// what they show.
QString KindKey(const FileDialogs::Request& request) {
  // E.g. two dialogs showing kPageFilters share one remembered folder, a dialog showing
  // kProjectFilter has another, and every folder dialog uses the key "folder".
  return request.kind == FileDialogs::Kind::kFolder ? QStringLiteral("folder") : request.filters;
}

QString StartFolder(const FileDialogs::Request& request) {
  FileDialogs::FolderMemory* memory = State().memory;
  if (!memory) return {};
  const QString folder = memory->LastFolder(KindKey(request));
  // A remembered folder that no longer exists gives an empty start, which opens in the working
  // folder.
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void Remember(const FileDialogs::Request& request, const QStringList& answer) {
  FileDialogs::FolderMemory* memory = State().memory;
  // A cancel (an empty list) or an empty first path leaves the memory as it was.
  if (!memory || answer.isEmpty() || answer.first().isEmpty()) return;
  const QFileInfo chosen(answer.first());
  // For a folder dialog the chosen path is itself the folder; for a file its containing folder is
  // kept, e.g. /site/a.html stores /site.
  memory->SetLastFolder(KindKey(request), request.kind == FileDialogs::Kind::kFolder
                                              ? chosen.absoluteFilePath()
                                              : chosen.absolutePath());
}

// Records the request; in test mode gives the queued answer.
bool Answered(FileDialogs::Request& request, QStringList& answer) {
  TestState& state = State();
  // Filled in before the request is logged, so tests see where the dialog would have opened.
  request.startFolder = StartFolder(request);
  state.requests.append(request);
  if (!state.testMode) return false;
  // An empty queue answers as a cancel; a queued answer is remembered just as a real one would be.
  answer = state.answers.isEmpty() ? QStringList() : state.answers.dequeue();
  Remember(request, answer);
  return true;
}

QStringList Run(QWidget* parent, FileDialogs::Request request) {
  QStringList answer;
  if (Answered(request, answer)) return answer;
  QFileDialog dialog(parent, request.caption, request.startFolder);
  dialog.setObjectName("fileDialog");
  // The ";;"-joined string becomes one entry per filter; an empty string gives no filters.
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
  // A rejected dialog returns empty and leaves the memory untouched.
  if (dialog.exec() != QDialog::Accepted) return {};
  answer = dialog.selectedFiles();
  Remember(request, answer);
  return answer;
}

QString First(const QStringList& paths) { return paths.isEmpty() ? QString() : paths.first(); }

}  // namespace

QString FileDialogs::OpenFile(QWidget* parent, const QString& caption, const QString& filters,
                              const QString& defaultSuffix) {
  return First(Run(parent, {Kind::kOpenFile, caption, filters, defaultSuffix, {}}));
}

QStringList FileDialogs::OpenFiles(QWidget* parent, const QString& caption, const QString& filters,
                                   const QString& defaultSuffix) {
  return Run(parent, {Kind::kOpenFiles, caption, filters, defaultSuffix, {}});
}

QString FileDialogs::SaveFile(QWidget* parent, const QString& caption, const QString& filters,
                              const QString& defaultSuffix) {
  return First(Run(parent, {Kind::kSaveFile, caption, filters, defaultSuffix, {}}));
}

QString FileDialogs::Folder(QWidget* parent, const QString& caption, const QString& startFolder) {
  QStringList answer;
  Request request{Kind::kFolder, caption, {}, {}, {}};
  if (Answered(request, answer)) return First(answer);
  // A start folder passed by the caller wins over the remembered one.
  const QString start = startFolder.isEmpty() ? request.startFolder : startFolder;
  const QString chosen = QFileDialog::getExistingDirectory(parent, caption, start, QFileDialog::ShowDirsOnly);
  // On cancel the chosen path is empty, so Remember leaves the memory as it was.
  Remember(request, {chosen});
  return chosen;
}

void FileDialogs::SetFolderMemory(FolderMemory* memory) { State().memory = memory; }
FileDialogs::FolderMemory* FileDialogs::folderMemory() { return State().memory; }

void FileDialogs::SetTestMode(bool on) { State().testMode = on; }
void FileDialogs::SetNextAnswer(const QStringList& paths) { State().answers.enqueue(paths); }
const QList<FileDialogs::Request>& FileDialogs::Requests() { return State().requests; }
void FileDialogs::ClearRequests() {
  State().requests.clear();
  // Unused queued answers go too, so answers left by one test cannot answer the dialogs of the
  // next.
  State().answers.clear();
}

}  // namespace quorvel::ui
