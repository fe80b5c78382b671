#pragma once
// What the program settles before it makes a window: where it may keep its locks and files,
// that a closed error output cannot end it, which of Qt's messages reach its warning output, its
// name, its icon, and Qt's own texts (the standard buttons of message boxes, the file chooser,
// the edit menus of text fields) in Russian whatever the user's locale, as the rest of the
// program speaks.

#include <QString>

#include <string>

class QApplication;
class QIcon;

// A write to an error output that no one reads any more (a closed terminal, a pipe whose reader
// ended), or one past the file-size limit of the session (ulimit -f), fails instead of ending
// the program: the log takes a record it could not write whole back, and the settings file is
// written to a new file first.
void IgnoreSignalsOfFailedWrites();

// Where the program keeps its lock files and its own files: folders that only this user can
// change. When there is none, Refusal says why the program does not start.
struct TProgramPlaces {
  std::string ExeDir;  // the program folder, with its trailing "/"
  QString Refusal;     // empty when the program can start
};
TProgramPlaces FindProgramPlaces();
// Tells the user why the program does not start, on its error output and in a message box,
// and gives the program's exit status for it (1).
int RefuseToStart(int& argc, char** argv, const QString& refusal);

// The name comes alone, without a display name: the window system would append a display
// name to every window's title. Every window bears the program's icon. Qt's Russian texts come
// from the translations Debian installs with Qt (qt6-translations-l10n); without them Qt's own
// texts stay English.
void SetUpApplication(QApplication& application);

// Called before the application object is made. Qt's messages that tell of nothing amiss are
// kept out of the program's warning output, so that a normal start writes nothing there; every
// other message goes out as Qt writes it. The one kept out: Qt's notice that XDG_RUNTIME_DIR is
// not set (a start outside a desktop session: a console, ssh, a bare X server), which Qt gives
// while the application object is made and after which it uses a folder of its own in /tmp.
// The program needs nothing of that folder (its locks lie where docs/named-mutexes.md says).
// The notice has no logging category of its own that a filter rule could switch off without
// the program's own warnings, hence a message handler.
void QuietHarmlessQtMessages();

// The program's own icon, the grey telephone, in its three sizes.
QIcon ProgramIcon();
