// Conversions between the core's texts (8-bit strings; paths as the file
// system spells them) and Qt's strings.
#pragma once

#include <QFile>
#include <QString>
#include <string>

namespace quorvel::ui {

inline QString ToQt(const std::string& text) { return QString::fromStdString(text); }
inline std::string FromQt(const QString& text) { return text.toStdString(); }

// Paths go through the file-name encoding, so that a name the file system
// holds comes back byte for byte.
inline QString PathToQt(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
inline std::string PathFromQt(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace quorvel::ui
