/*
 * IniDocument holds a file as a list of lines, each with its own line end, plus any byte order
 * mark, and re-parses lines on demand with Parse whenever a section or key is searched. Set edits
 * one value in place or inserts one line, and Text joins the lines back, so all untouched bytes
 * come out as they went in. WriteIniKeys reads the existing file, applies each Set in order and
 * writes the result through ReplaceFile, keeping an existing file's permission bits.
 */
#include "platform/ini_file.h"

#include <cerrno>

#include "platform/ascii_text.h"
#include "platform/file_system.h"
#include "platform/staging_files.h"
#include "platform/temp_file.h"

namespace quorvel::platform {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// CR and LF are not blanks here; lines are split on them before any trimming.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return EqualsNoCase(a, b); }

enum class LineKind { kOther, kSection, kKey };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name, trimmed
  std::size_t valueStart = 0;  // keys: offset of the value in the line
};

// Yields kOther for blank, ';' comment, no-'=' and empty-key lines; a header's name runs from '['
// to the first ']' or to the end of the line, so "[ Main ]x" names "Main".
ParsedLine Parse(std::string_view content) {
  ParsedLine parsed;
  std::string_view text = Trim(content);
  if (text.empty() || text.front() == ';') return parsed;
  if (text.front() == '[') {
    std::string_view name = text.substr(1);
    name = name.substr(0, name.find(']'));
    parsed.kind = LineKind::kSection;
    parsed.name = Trim(name);
    return parsed;
  }
  // Searched in the untrimmed line so valueStart is an offset into the stored content: "  k = v"
  // gives name "k" and valueStart 5.
  std::size_t equals = content.find('=');
  if (equals == std::string_view::npos) return parsed;
  std::string_view key = Trim(content.substr(0, equals));
  if (key.empty()) return parsed;
  parsed.kind = LineKind::kKey;
  parsed.name = key;
  parsed.valueStart = equals + 1;
  return parsed;
}

// The value as the private-profile reader hands it out: trimmed, and
// without one pair of matching quotes around it.
std::string CleanValue(std::string_view raw) {
  std::string_view value = Trim(raw);
  // "'a'" gives a and "\"a\"" gives a, while "\"a'" and a lone quote stay as they are.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

std::string_view FirstLineOf(std::string_view value) {
  // The explicit length 3 keeps the NUL in the set; built from the bare literal, the set would end
  // at the NUL.
  return value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
}

}  // namespace

IniDocument::IniDocument(std::string_view text) {
  // The mark is kept so Text writes it back.
  if (text.starts_with(kUtf8ByteOrderMark)) {
    byteOrderMark_ = kUtf8ByteOrderMark;
    text.remove_prefix(kUtf8ByteOrderMark.size());
  }
  bool newlineKnown = false;
  while (!text.empty()) {
    // The first line end found becomes newline_ for added lines; a file with no line end keeps the
    // default "\n".
    std::size_t end = text.find_first_of("\r\n");
    Line line;
    if (end == std::string_view::npos) {
      line.content = text;
      text = {};
    } else {
      // CR followed by LF is one line end, while a lone CR or LF is one line end of its own; near
      // the end of the text the two-byte compare fails and gives 1.
      std::size_t endingLength = text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
      line.content = text.substr(0, end);
      line.ending = text.substr(end, endingLength);
      text.remove_prefix(end + endingLength);
      if (!newlineKnown) {
        newline_ = line.ending;
        newlineKnown = true;
      }
    }
    lines_.push_back(std::move(line));
  }
}

// A linear scan in which the first matching header wins.
int IniDocument::FindSection(std::string_view section) const {
  std::string_view wanted = Trim(section);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    ParsedLine parsed = Parse(lines_[i].content);
    if (parsed.kind == LineKind::kSection && EqualNoCase(parsed.name, wanted)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int IniDocument::SectionEnd(int header) const {
  // A section runs up to the next header line or to the end of the file.
  int i = header + 1;
  while (i < static_cast<int>(lines_.size()) &&
         Parse(lines_[static_cast<std::size_t>(i)].content).kind != LineKind::kSection) {
    ++i;
  }
  return i;
}

int IniDocument::FindKey(int begin, int end, std::string_view key) const {
  std::string_view wanted = Trim(key);
  for (int i = begin; i < end; ++i) {
    ParsedLine parsed = Parse(lines_[static_cast<std::size_t>(i)].content);
    if (parsed.kind == LineKind::kKey && EqualNoCase(parsed.name, wanted)) return i;
  }
  return -1;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
  int header = FindSection(section);
  if (header < 0) return std::nullopt;
  // The search starts after the header, so keys above the first header are never found.
  int line = FindKey(header + 1, SectionEnd(header), key);
  if (line < 0) return std::nullopt;
  std::string_view content = lines_[static_cast<std::size_t>(line)].content;
  return CleanValue(content.substr(Parse(content).valueStart));
}

void IniDocument::InsertLine(int at, std::string content) {
  // A last line without its line end gets one before anything follows it.
  if (at == static_cast<int>(lines_.size()) && !lines_.empty() && lines_.back().ending.empty()) {
    lines_.back().ending = newline_;
  }
  lines_.insert(lines_.begin() + at, Line{std::move(content), newline_});
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string keyName(Trim(key));
  // The value is cut at its first CR, LF or NUL.
  const std::string_view cleanValue = FirstLineOf(value);
  int header = FindSection(section);
  // A missing section is appended with the key at the end of the file.
  if (header < 0) {
    InsertLine(static_cast<int>(lines_.size()), "[" + std::string(Trim(section)) + "]");
    InsertLine(static_cast<int>(lines_.size()), keyName + "=" + std::string(cleanValue));
    return;
  }
  int end = SectionEnd(header);
  int line = FindKey(header + 1, end, keyName);
  if (line >= 0) {
    std::string& content = lines_[static_cast<std::size_t>(line)].content;
    // Keeps everything up to and including '=', so "k = old" set to "new" becomes "k =new".
    content.resize(Parse(content).valueStart);
    content += cleanValue;
    return;
  }
  // After the section's last key, so that comments and blank lines that
  // lead into the next section stay in front of it.
  int at = header + 1;
  for (int i = header + 1; i < end; ++i) {
    if (Parse(lines_[static_cast<std::size_t>(i)].content).kind == LineKind::kKey) at = i + 1;
  }
  InsertLine(at, keyName + "=" + std::string(cleanValue));
}

std::string IniDocument::Text() const {
  std::string text = byteOrderMark_;
  for (const Line& line : lines_) {
    text += line.content;
    text += line.ending;
  }
  return text;
}

IniDocument ReadIniFile(const std::string& path) {
  std::optional<std::string> bytes = ReadWholeFile(path);
  // A missing or unreadable file gives an empty document.
  return bytes ? IniDocument(*bytes) : IniDocument();
}

Status WriteIniKeys(const std::string& path, std::string_view section,
                    const std::vector<std::pair<std::string, std::string>>& keyValues, FileEnv& env) {
  IniDocument document;
  if (std::optional<FileInfo> existing = FindFile(path)) {
    if (existing->isDirectory) return Status::Error(EISDIR, "cannot replace " + path);
    // Never replace a file we could not read: its content would be lost.
    errno = 0;
    std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes) return Status::Error(errno != 0 ? errno : EIO, "cannot read " + path);
    document = IniDocument(*bytes);
  }
  // Applied in order, so a key listed twice ends with its later value.
  for (const auto& [key, value] : keyValues) document.Set(section, key, value);
  return ReplaceFile(env, path, document.Text(), DefaultFileMode(), ReplaceMode::kKeepExisting);
}

}  // namespace quorvel::platform
