#pragma once
// The program's ini files in the other OS's plain form: sections in brackets, one "key=value"
// per line, ';' or '#' starting a comment line. Section and key names compare without regard
// to ASCII letter case.
//
// Names and values given and taken here are code page 1251, the program's own text. The file
// keeps its own encoding: a file that is UTF-8 (valid UTF-8 with a character beyond ASCII, the
// UTF-8 signature counting as one) is read and written as UTF-8, any other file as code page
// 1251, the bytes as they stand; a new file is code page 1251. In a UTF-8 file a character that
// code page 1251 lacks reads as '?', and the lines the program does not write stay as they
// were. A code page 1251 file that a write would leave looking like UTF-8 (all its characters
// beyond ASCII happening to pair up as UTF-8 does) gets a comment line that keeps it code page
// 1251 for the next read.
//
// A TIniFile reads its file once, when it is made. Writes change the copy in memory and reach
// the disk with UpdateFile, which replaces the file in one step: the new text goes to a
// temporary file in the same folder, is flushed to the disk and then renamed over the old
// file. A write that is cut short (full disk, crash, power loss) therefore leaves either the
// old file or the new one, never a truncated one. Comments and keys that the program does not
// know are written back as they were; a line that is neither is written back as a comment.
// Every file written can be read again: a text larger than kMaxIniFileBytes is not written.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The largest settings file that is read; a larger one counts as unreadable.
inline constexpr size_t kMaxIniFileBytes = 1024 * 1024;

class TIniFile {
public:
  // Reads `fileName`. A missing file is an empty ini; a file that exists but cannot be read
  // leaves the object unreadable (see IsReadable). Anything but a regular file (a named pipe,
  // a device, a folder) and a file larger than kMaxIniFileBytes count as unreadable at once.
  explicit TIniFile(std::string fileName);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return FileNameValue; }

  // False when the file exists but could not be read. Reads then give their fallbacks, and
  // UpdateFile refuses to replace a file whose content it does not know.
  bool IsReadable() const { return Readable; }
  // Why the file could not be read ("it is not a regular file", ...); empty when it was.
  const std::string& ReadError() const { return ReadErrorValue; }

  bool ValueExists(const std::string& section, const std::string& key) const;
  // The value with its surrounding blanks removed, or `fallback` when the key is absent.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& fallback) const;
  // Decimal, or hexadecimal after "$" or "0x"; `fallback` when absent or not a number.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t fallback) const;
  // The section names in file order; keys above the first section are in the section "". A
  // name that code page 1251 cannot spell (in a UTF-8 file) is left out.
  std::vector<std::string> ReadSections() const;
  // The key names of a section in file order (empty when the section is absent), left out as
  // in ReadSections.
  std::vector<std::string> ReadSection(const std::string& section) const;

  // A value holds one line: line breaks in it are stored as blanks, so that a value can never
  // add sections or keys to the file.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);

  // A value that is no text of the program but bytes of the system's own (a file's path): read
  // and written as the bytes stand in the file, whatever its encoding. A UTF-8 file takes only
  // bytes that are UTF-8 (other bytes would turn it into a code page 1251 file): any others
  // fail the write, and UpdateFile then returns false.
  std::string ReadBytes(const std::string& section, const std::string& key, const std::string& fallback) const;
  void WriteBytes(const std::string& section, const std::string& key, const std::string& value);

  // True when a write is waiting for UpdateFile.
  bool Modified() const { return ModifiedValue; }
  // True when the file is read and written as UTF-8 (see above).
  bool IsUtf8() const { return Utf8; }

  // Writes the file when something was written since it was read; true when the file on
  // disk now holds every write (also when there was nothing to write). On failure (the text
  // would be larger than kMaxIniFileBytes, the disk refuses it) the old file is left exactly
  // as it was.
  bool UpdateFile();

private:
  struct TData;
  // A name or value between the program's code page 1251 and the file's own encoding.
  std::string ToFile(const std::string& text) const;
  std::string FromFile(const char* text) const;
  void AddName(std::vector<std::string>& names, const char* name) const;
  // Sets a value given in the file's own bytes.
  void Store(const std::string& section, const std::string& key, const std::string& fileValue);

  std::string FileNameValue;
  std::unique_ptr<TData> Data;
  std::string ReadErrorValue;
  bool Readable = true;
  bool ModifiedValue = false;
  bool WriteFailed = false;
  bool Utf8 = false;
};
