/*
 * Maps each icon to an SVG under the :/icons/ resource prefix, preferring the desktop theme's icon
 * of a standard name where one is given. The resources must be registered before the first lookup,
 * or the bundled files are not found.
 */
#include "ui/icons.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace, so it sits in a global helper that the
// namespaced function calls.
static void InitQuorvelResources() { Q_INIT_RESOURCE(quorvel); }

namespace quorvel::ui {

void InitIconResources() { InitQuorvelResources(); }

namespace icons {
namespace {

// E.g. "load" becomes :/icons/load.svg.
QIcon Ours(const char* name) { return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name))); }

QIcon ThemeOrOurs(const char* themeName, const char* name) {
  return QIcon::fromTheme(QLatin1String(themeName), Ours(name));
}

}  // namespace

QIcon Application() { return Ours("quorvel"); }
QIcon LoadProject() { return ThemeOrOurs("document-open", "load"); }
QIcon SaveProject() { return ThemeOrOurs("document-save", "save"); }
QIcon Help() { return ThemeOrOurs("help-contents", "help"); }
QIcon About() { return ThemeOrOurs("help-about", "about"); }
QIcon WebPage() { return ThemeOrOurs("text-html", "page"); }
QIcon LockedPage() { return Ours("locked_page"); }
QIcon User() { return Ours("user"); }

}  // namespace icons
}  // namespace quorvel::ui
