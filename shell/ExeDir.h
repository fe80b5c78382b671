#pragma once
// The program folder, where the ini file, the SMS log, its backups and the trace file live.
// It is the folder of the program's own file when this user may write there and no one else
// may change it (the portable layout: copy the program into a folder of one's own and it keeps
// its files beside it); otherwise the program's data folder, $XDG_DATA_HOME/OrvexMonitor/ (by
// default ~/.local/share/OrvexMonitor/), created on first use (mode 0700). A folder that
// another user could change is never used (platform/PrivateFolder.h). The result ends with
// "/"; it is "" when there is no such folder, and `error` then says why.

#include <string>

std::string FindExeDir(std::string* error = nullptr);
// The same choice for a given program file, for tests.
std::string ExeDirFor(const std::string& programFile, std::string* error = nullptr);
