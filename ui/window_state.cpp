#include "ui/window_state.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "ui/text_convert.h"

namespace quorvel::ui {
namespace {

const char kGeometryKey[] = "Window/Geometry";
const char kRecentKey[] = "Window/RecentProjects";

// A dialog kind (its name filters) as a key QSettings keeps as it is.
QString FolderKey(const QString& kind) {
  return "Folders/" + QString::fromLatin1(kind.toUtf8().toHex());
}

}  // namespace

CWindowState::CWindowState(const std::string& settingsPath) {
  const QFileInfo settings(PathToQt(settingsPath));
  settings_ = std::make_unique<QSettings>(settings.absoluteDir().filePath("window.ini"), QSettings::IniFormat);
}

CWindowState::~CWindowState() = default;

QString CWindowState::filePath() const { return settings_->fileName(); }

QByteArray CWindowState::Geometry() const { return settings_->value(kGeometryKey).toByteArray(); }

void CWindowState::SetGeometry(const QByteArray& geometry) {
  settings_->setValue(kGeometryKey, geometry);
  settings_->sync();
}

QStringList CWindowState::RecentProjects() const {
  QStringList recent = settings_->value(kRecentKey).toStringList();
  recent.removeAll(QString());
  while (recent.size() > kMaxRecentProjects) recent.removeLast();
  return recent;
}

void CWindowState::AddRecentProject(const QString& path) {
  QStringList recent = RecentProjects();
  const QString absolute = QFileInfo(path).absoluteFilePath();
  recent.removeAll(absolute);
  recent.prepend(absolute);
  while (recent.size() > kMaxRecentProjects) recent.removeLast();
  settings_->setValue(kRecentKey, recent);
  settings_->sync();
}

void CWindowState::RemoveRecentProject(const QString& path) {
  QStringList recent = RecentProjects();
  recent.removeAll(QFileInfo(path).absoluteFilePath());
  settings_->setValue(kRecentKey, recent);
  settings_->sync();
}

QString CWindowState::LastFolder(const QString& kind) const { return settings_->value(FolderKey(kind)).toString(); }

void CWindowState::SetLastFolder(const QString& kind, const QString& folder) {
  if (folder.isEmpty()) return;
  settings_->setValue(FolderKey(kind), folder);
  settings_->sync();
}

}  // namespace quorvel::ui
