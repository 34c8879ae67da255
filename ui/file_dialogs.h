// The file dialogs of the window: open one or several files, save a file
// (with the overwrite prompt), choose a folder. Every file dialog goes
// through here so that tests can answer them in advance and never block on a
// real dialog. Each dialog opens in the folder last used by dialogs of its
// kind (its name filters), when a FolderMemory is set.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace quorvel::ui {

// Name filters in Qt's form, "Title(*.a *.b)".
inline const char kProjectFilter[] = "Quorvel project file(*.qvp)";
inline const char kPageFilters[] = "HTML Files(*.html *.htm);;Text Files(*.txt);;All Files(*)";

class FileDialogs {
 public:
  enum class Kind { kOpenFile, kOpenFiles, kSaveFile, kFolder };

  // What a dialog was asked for, for tests.
  struct Request {
    Kind kind;
    QString caption;
    QString filters;
    QString defaultSuffix;
    QString startFolder;  // where it opened; empty: the working folder
  };

  // Where the last folder of each kind of dialog is kept.
  class FolderMemory {
   public:
    virtual ~FolderMemory() = default;
    virtual QString LastFolder(const QString& kind) const = 0;
    virtual void SetLastFolder(const QString& kind, const QString& folder) = 0;
  };
  // Null: dialogs open in the working folder and remember nothing.
  static void SetFolderMemory(FolderMemory* memory);
  static FolderMemory* folderMemory();

  // Each returns the chosen path(s), or empty when the user cancelled.
  static QString OpenFile(QWidget* parent, const QString& caption, const QString& filters,
                          const QString& defaultSuffix);
  static QStringList OpenFiles(QWidget* parent, const QString& caption, const QString& filters,
                               const QString& defaultSuffix);
  static QString SaveFile(QWidget* parent, const QString& caption, const QString& filters,
                          const QString& defaultSuffix);
  static QString Folder(QWidget* parent, const QString& caption, const QString& startFolder);

  // Test mode: no dialog is ever shown. Each dialog takes the next queued
  // answer (an empty list is a cancel), or cancels when none is queued.
  static void SetTestMode(bool on);
  static void SetNextAnswer(const QStringList& paths);
  static void SetNextAnswer(const QString& path) { SetNextAnswer(QStringList{path}); }
  static const QList<Request>& Requests();
  static void ClearRequests();
};

}  // namespace quorvel::ui
