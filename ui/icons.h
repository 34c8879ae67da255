// The window's icons: the application's yellow padlock, the toolbar icons
// and the list row icons. A standard icon of the desktop theme is used where
// one fits; ours (drawn under res/icons) otherwise.
#pragma once

#include <QIcon>

namespace quorvel::ui {

// Makes the compiled-in icons available; call once before the first icon.
void InitIconResources();

namespace icons {
QIcon Application();  // a yellow padlock
QIcon LoadProject();  // an open folder
QIcon SaveProject();  // a floppy disk
QIcon Help();         // a purple book with a question mark
QIcon About();        // a yellow question mark
QIcon WebPage();      // a web page document: rows of the file list
QIcon LockedPage();   // a padlock over a page: rows of the result list
QIcon User();         // a white user figure: rows of the user list
}  // namespace icons

}  // namespace quorvel::ui
