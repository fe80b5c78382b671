#include "gsm/PartsFile.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kHeader = "OrvexMonitor parts 1\n";
constexpr unsigned kLockWaitMs = 500;
// The clock's digits: seconds since 1970 fit in 18 digits until long after any real clock.
constexpr size_t kMaxClockDigits = 18;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

constexpr std::string_view kNoticeWord = "notice ";

int HexValue(char c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// One line without its line feed: "<clock> <pdu>" or "<clock> notice <text in hex>".
bool ParsePartLine(std::string_view line, TWaitingPart& part) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const size_t blank = line.find(' ');
  if (blank == 0 || blank == std::string_view::npos || blank > kMaxClockDigits) return false;
  const std::string_view clock = line.substr(0, blank);
  std::string_view hex = line.substr(blank + 1);
  const bool notice = hex.substr(0, kNoticeWord.size()) == kNoticeWord;
  if (notice) hex.remove_prefix(kNoticeWord.size());
  if (!std::all_of(clock.begin(), clock.end(), IsDigit)) return false;
  if (hex.empty() || hex.size() % 2 != 0 || !std::all_of(hex.begin(), hex.end(), IsHexDigit)) return false;
  if (notice && hex.size() > 2 * kMaxNoticeText) return false;
  part.Came = 0;
  for (char c : clock) part.Came = part.Came * 10 + (c - '0');
  part.Pdu.clear();
  part.Text.clear();
  if (notice) {
    for (size_t i = 0; i < hex.size(); i += 2)
      part.Text += static_cast<char>(HexValue(hex[i]) * 16 + HexValue(hex[i + 1]));
  } else {
    part.Pdu = hex;
  }
  return part.Came != 0;  // no moment the monitor's clock had
}

size_t LineBytes(const TWaitingPart& part) {
  const size_t data = part.Pdu.empty() ? kNoticeWord.size() + 2 * part.Text.size() : part.Pdu.size();
  return std::to_string(part.Came).size() + 1 + data + 1;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Puts `text` in place of `path` in one step: a crash leaves the old file or the new one. The
// new file is made beside it under a name of its own; a link or pipe in the way of that name
// is removed first, never followed.
bool ReplaceWith(const std::string& path, std::string_view text) {
  const std::string temporary = path + ".new";
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

// What stands at `path`, when it is a regular file, up to `limit` bytes. Anything else (a
// link, a named pipe, a device, a folder) is not opened, and gives nothing.
std::string ReadRegularFile(const std::string& path, size_t limit) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT)
      qWarning("The parts file %s cannot be looked at (%s): the parts it may hold are not read", path.c_str(),
               std::strerror(errno));
    return {};
  }
  auto refuse = [&path] {
    qWarning("The parts file %s is not a regular file (a link, a named pipe, a device or a folder): it is not read",
             path.c_str());
    return std::string();
  };
  if (!S_ISREG(st.st_mode)) return refuse();
  // Without following a link or waiting for a writer, in case the path changed since the look.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    qWarning("The parts file %s cannot be opened (%s): the parts it may hold are not read", path.c_str(),
             std::strerror(errno));
    return {};
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse();
  }
  std::string text(std::min(limit, static_cast<size_t>(std::max<off_t>(st.st_size, 0))), '\0');
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(done);
  return text;
}

// Holds the log lock for one file operation.
class TLockHold {
 public:
  explicit TLockHold(TLogLock& lock) : Lock(lock), Owned(lock.Acquire(kLockWaitMs)) {}
  ~TLockHold() {
    if (Owned) Lock.Release();
  }
  TLockHold(const TLockHold&) = delete;
  TLockHold& operator=(const TLockHold&) = delete;
  explicit operator bool() const { return Owned; }

 private:
  TLogLock& Lock;
  bool Owned;
};

}  // namespace

std::string FormatWaitingParts(const std::vector<TWaitingPart>& parts) {
  std::string text(kHeader);
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  for (const TWaitingPart& part : parts) {
    text += std::to_string(part.Came);
    text += ' ';
    if (part.Pdu.empty()) {
      text += kNoticeWord;
      for (unsigned char c : part.Text) {
        text += kHexDigits[c >> 4];
        text += kHexDigits[c & 0x0f];
      }
    } else {
      text += part.Pdu;
    }
    text += '\n';
  }
  return text;
}

std::vector<TWaitingPart> ParseWaitingParts(std::string_view text) {
  std::vector<TWaitingPart> parts;
  if (text.substr(0, kHeader.size()) != kHeader) return parts;
  text.remove_prefix(kHeader.size());
  // Whole lines only: a line without its line feed was cut.
  for (size_t end = text.find('\n'); end != std::string_view::npos && parts.size() < TWaitingParts::kMaxParts;
       end = text.find('\n')) {
    TWaitingPart part;
    if (ParsePartLine(text.substr(0, end), part)) parts.push_back(std::move(part));
    text.remove_prefix(end + 1);
  }
  return parts;
}

TWaitingParts::TWaitingParts(std::string path, TLogLock& lock) : FilePath(std::move(path)), Lock(lock) {}

void TWaitingParts::Add(std::string tag, TWaitingPart part) {
  Entries.push_back({std::move(tag), std::move(part)});
  Changed = true;
}

void TWaitingParts::Remove(const std::vector<std::string>& tags) {
  const size_t before = Entries.size();
  std::erase_if(Entries, [&tags](const TEntry& entry) {
    return std::find(tags.begin(), tags.end(), entry.Tag) != tags.end();
  });
  if (Entries.size() != before) Changed = true;
}

std::vector<TWaitingPart> TWaitingParts::TakeAll() {
  std::vector<TWaitingPart> parts;
  parts.reserve(Entries.size());
  for (TEntry& entry : Entries) parts.push_back(std::move(entry.Part));
  if (!Entries.empty()) Changed = true;
  Entries.clear();
  return parts;
}

size_t TWaitingParts::FileBytes() const {
  size_t bytes = kHeader.size();
  for (const TEntry& entry : Entries) bytes += LineBytes(entry.Part);
  return bytes;
}

bool TWaitingParts::OverBounds() const { return Entries.size() > kMaxParts || FileBytes() > kMaxFileBytes; }

std::string TWaitingParts::OldestTag() const { return Entries.empty() ? std::string() : Entries.front().Tag; }

bool TWaitingParts::Load(std::vector<TWaitingPart>& parts) {
  if (WasLoaded) return false;
  TLockHold hold(Lock);
  if (!hold) return false;
  parts = ParseWaitingParts(ReadRegularFile(FilePath, kMaxFileBytes));
  WasLoaded = true;
  // What the file held is the caller's now: the file is written again with what still waits,
  // so that nothing logged meanwhile stays in it.
  if (!parts.empty()) Changed = true;
  return true;
}

bool TWaitingParts::Save() {
  if (!Changed) return true;
  // A file not read yet may hold parts that nothing else holds.
  if (!WasLoaded) return false;
  TLockHold hold(Lock);
  if (!hold) return false;
  bool saved = false;
  if (Entries.empty()) {
    struct stat st {};
    saved = ::lstat(FilePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::unlink(FilePath.c_str()) == 0;
  } else {
    std::vector<TWaitingPart> parts;
    parts.reserve(Entries.size());
    for (const TEntry& entry : Entries) parts.push_back(entry.Part);
    saved = ReplaceWith(FilePath, FormatWaitingParts(parts));
    // Said once, not at every try.
    if (!saved && !WriteFailed)
      qWarning("The parts file %s cannot be written: the waiting parts are kept, and written once it can be",
               FilePath.c_str());
  }
  WriteFailed = !saved;
  if (saved) Changed = false;
  return saved;
}
