#pragma once
// What came in a notice (+CMT) and is not in the log yet: the parts of concatenated messages
// that wait for the rest of their message, and whole messages whose log append failed (the log
// mutex busy, a full disk), which wait for the log. Such a message exists nowhere but here: the
// modem keeps no copy and takes no acknowledgement. So all of it is kept in a file of its own
// beside the SMS log, "OrvexMonitor.parts" in the program folder, written as soon as it waits
// and before anything more is read from the modem, and it comes back from the file after a
// reopen of the modem or a restart of the program. (Parts placed in the modem's store stay in
// the store until their message is whole, and are read from it again.)
//
// The file is text, one line a part after the line "OrvexMonitor parts 1": the monitor's clock
// when the part came (seconds since 1970, UTC), a blank, and the part's PDU in hex as the
// notice carried it; a notice that held no PDU it could be read by is kept as its text, the
// word "notice", a blank and the text in hex. Every line ends with a line feed. It is replaced
// whole at every change:
// the new text goes to a temporary file beside it, reaches the disk and is renamed over it, so
// a crash leaves the old file or the new one. It is read and written under the log mutex.
//
// The file is bounded: at most kMaxParts parts and kMaxFileBytes bytes. Its owner gives up the
// oldest waiting messages (logs them with what they had) rather than pass the bounds. What is
// in the file's place is read only when it is a regular file (not a link, a named pipe or a
// device), and at most kMaxFileBytes of it; of that, the lines that read as parts are taken,
// and a file that does not begin with the header line is no parts file and gives none. The
// next write of waiting parts replaces whatever stands there (but a folder); with no part
// waiting, only a regular file is removed.

#include "gsm/SmsLog.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr const char* kPartsFileName = "OrvexMonitor.parts";

// One part that came in its notice, or one notice that could not be read as a message.
struct TWaitingPart {
  TWaitingPart() = default;
  TWaitingPart(int64_t came, std::string pdu, std::string text = std::string())
      : Came(came), Pdu(std::move(pdu)), Text(std::move(text)) {}
  int64_t Came = 0;  // the monitor's clock when it came, seconds since 1970 (UTC)
  std::string Pdu;   // hex digits; empty for a notice kept as its text
  std::string Text;  // the text of a notice without a PDU (at most kMaxNoticeText bytes)
  bool operator==(const TWaitingPart&) const = default;
};
// The most of a notice's text that is kept: what a log record holds of it.
inline constexpr size_t kMaxNoticeText = kLogTextSize - 1;

// The file's text for `parts`, and the parts that `text` holds (at most
// TWaitingParts::kMaxParts).
std::string FormatWaitingParts(const std::vector<TWaitingPart>& parts);
std::vector<TWaitingPart> ParseWaitingParts(std::string_view text);

// The parts waiting now, each with the tag it was handed to the decoder with, and their file.
// The caller holds the port mutex; the file operations take the log mutex after it.
class TWaitingParts {
 public:
  static constexpr size_t kMaxParts = 256;
  static constexpr size_t kMaxFileBytes = 256 * 1024;

  // `path` is the file; `lock` the log's mutual exclusion, which outlives this object.
  TWaitingParts(std::string path, TLogLock& lock);

  const std::string& Path() const { return FilePath; }

  void Add(std::string tag, TWaitingPart part);
  // Drops the parts that came with any of `tags` (a message logged).
  void Remove(const std::vector<std::string>& tags);
  // Takes every part out, oldest first (to be handed to the decoder again).
  std::vector<TWaitingPart> TakeAll();
  size_t Count() const { return Entries.size(); }
  // True when the parts would pass a bound of the file.
  bool OverBounds() const;
  // The tag of the part that waits longest; empty when none waits.
  std::string OldestTag() const;

  // Reads the file unless it was read already; true when it was read now, its parts in
  // `parts`, which the caller takes over: the next Save writes what waits then. While the log
  // mutex cannot be taken nothing is read (false), the file is read at a later call, and
  // nothing is written over it before.
  bool Load(std::vector<TWaitingPart>& parts);
  bool Loaded() const { return WasLoaded; }
  // Writes the file when the parts changed since it was written last (removes it when none
  // waits); true when the file holds them. A write that fails (the log mutex busy, the folder
  // not writable) is tried again at the next call.
  bool Save();

 private:
  struct TEntry {
    std::string Tag;
    TWaitingPart Part;
  };
  size_t FileBytes() const;

  std::string FilePath;
  TLogLock& Lock;
  std::vector<TEntry> Entries;  // oldest first
  bool WasLoaded = false;
  bool Changed = false;
  bool WriteFailed = false;  // the last write failed (and was said)
};
