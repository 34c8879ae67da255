// What the window remembers between runs that is not an option of the
// pages: its size and place, the recently used project files and the last
// folder of each kind of file dialog. Kept in "window.ini" beside the
// settings file, so that a window started with a settings file of its own
// (tests, a portable copy) never touches another's.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

#include "ui/file_dialogs.h"

class QSettings;

namespace quorvel::ui {

class CWindowState : public FileDialogs::FolderMemory {
 public:
  // `settingsPath` is the settings file; the state lives beside it.
  explicit CWindowState(const std::string& settingsPath);
  ~CWindowState() override;

  static constexpr int kMaxRecentProjects = 8;

  QString filePath() const;

  QByteArray Geometry() const;
  void SetGeometry(const QByteArray& geometry);

  // Most recent first, at most kMaxRecentProjects.
  QStringList RecentProjects() const;
  void AddRecentProject(const QString& path);
  void RemoveRecentProject(const QString& path);

  // FileDialogs::FolderMemory: the last folder of dialogs of one kind.
  QString LastFolder(const QString& kind) const override;
  void SetLastFolder(const QString& kind, const QString& folder) override;

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace quorvel::ui
