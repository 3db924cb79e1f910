#include "platform/linux/ini_store.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/common/shown_text.h"

namespace fs = std::filesystem;

namespace tolvane::platform {

namespace {

using namespace settings_file;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b < 0x20 && c != '\t') || b == 0x7F;
}
bool HasControl(std::string_view s) {
  for (char c : s) {
    if (IsControl(c)) return true;
  }
  return false;
}
bool HasOuterBlank(std::string_view s) {
  return !s.empty() && (IsBlank(s.front()) || IsBlank(s.back()));
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// ---- The file as lines, read in place ----

// One line of the file as views into its bytes; nothing is copied, so reading a file costs
// little more than the file itself, whatever its lines are.
struct Line {
  enum class Kind { Blank, Comment, Section, Entry, Other };
  std::size_t begin = 0;   // where the line starts in the bytes
  std::string_view text;   // without its line ending
  std::string_view ending; // "\n", "\r\n", "\r", or "" on a last line without one
  Kind kind = Kind::Other;
  std::string_view name;   // section name or key, trimmed
  std::size_t valueBegin = 0, valueEnd = 0;  // the value's place in text
  std::size_t End() const { return begin + text.size() + ending.size(); }
};

// Where a value ends: before a ';' or '#' that follows a blank, then without trailing blanks.
std::size_t ValueEnd(std::string_view text, std::size_t begin) {
  std::size_t end = text.size();
  for (std::size_t i = begin; i < text.size(); ++i) {
    if ((text[i] == ';' || text[i] == '#') && i > 0 && IsBlank(text[i - 1])) {
      end = i;
      break;
    }
  }
  while (end > begin && IsBlank(text[end - 1])) --end;
  return end;
}

void Classify(Line& line) {
  const std::string_view text = line.text;
  line.kind = Line::Kind::Other;
  if (HasControl(text)) return;
  const std::string_view t = Trim(text);
  if (t.empty()) {
    line.kind = Line::Kind::Blank;
  } else if (t.front() == ';' || t.front() == '#') {
    line.kind = Line::Kind::Comment;
  } else if (t.front() == '[') {
    // Whatever follows the closing bracket is ignored, as INI readers do.
    const std::size_t close = t.find(']');
    if (close == std::string_view::npos) return;
    line.kind = Line::Kind::Section;
    line.name = Trim(t.substr(1, close - 1));
  } else {
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view key = Trim(text.substr(0, eq));
    if (key.empty()) return;
    line.kind = Line::Kind::Entry;
    line.name = key;
    std::size_t begin = eq + 1;
    while (begin < text.size() && IsBlank(text[begin])) ++begin;
    const std::size_t end = ValueEnd(text, begin);
    // An empty value sits right after the '=', so a value saved there keeps the blank that
    // makes a following ';' or '#' a comment.
    line.valueBegin = end == begin ? eq + 1 : begin;
    line.valueEnd = end == begin ? eq + 1 : end;
  }
}

std::size_t ContentStart(std::string_view bytes) {
  return bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
}

// Calls visit(line) for every line in order until it returns false.
template <class Visit>
void ForEachLine(std::string_view bytes, Visit visit) {
  std::size_t at = ContentStart(bytes);
  while (at < bytes.size()) {
    Line line;
    line.begin = at;
    const std::size_t stop = bytes.find_first_of("\r\n", at);
    if (stop == std::string_view::npos) {
      line.text = bytes.substr(at);
    } else {
      line.text = bytes.substr(at, stop - at);
      const bool crlf = bytes[stop] == '\r' && stop + 1 < bytes.size() && bytes[stop + 1] == '\n';
      line.ending = bytes.substr(stop, crlf ? 2 : 1);
    }
    at = line.End();
    Classify(line);
    if (!visit(static_cast<const Line&>(line))) return;
  }
}

// A file with bytes in it but not one section, key or comment line is not a settings file.
bool HoldsNoSettings(std::string_view bytes) {
  bool odd = false, ini = false;
  ForEachLine(bytes, [&](const Line& line) {
    odd = odd || line.kind == Line::Kind::Other;
    ini = line.kind != Line::Kind::Blank && line.kind != Line::Kind::Other;
    return !ini;
  });
  return odd && !ini;
}

// The first key line of `key` in a section named `section`.
std::optional<Line> FindEntry(std::string_view bytes, std::string_view section,
                              std::string_view key) {
  std::optional<Line> found;
  bool inSection = false;
  ForEachLine(bytes, [&](const Line& line) {
    if (line.kind == Line::Kind::Section) inSection = SameName(line.name, section);
    if (inSection && line.kind == Line::Kind::Entry && SameName(line.name, key)) found = line;
    return !found;
  });
  return found;
}

std::string_view ValueOf(const Line& entry) {
  return entry.text.substr(entry.valueBegin, entry.valueEnd - entry.valueBegin);
}

// What a new line needs to know of the file: where the section's keys end, the line ending in
// use, and how the file ends.
struct InsertionPoint {
  std::optional<Line> lastOfSection;  // the header of `section` or its last key line
  std::string ending = "\n";
  bool endingFound = false;
  std::optional<Line> lastLine;
};

InsertionPoint FindInsertionPoint(std::string_view bytes, std::string_view section) {
  InsertionPoint point;
  bool inFirstSection = false, sectionClosed = false;
  ForEachLine(bytes, [&](const Line& line) {
    if (!point.endingFound && !line.ending.empty()) {
      point.ending = line.ending;
      point.endingFound = true;
    }
    if (line.kind == Line::Kind::Section) {
      if (inFirstSection) sectionClosed = true;
      inFirstSection = !sectionClosed && !point.lastOfSection && SameName(line.name, section);
      if (inFirstSection) point.lastOfSection = line;
    } else if (inFirstSection && line.kind == Line::Kind::Entry) {
      point.lastOfSection = line;
    }
    point.lastLine = line;
    return true;
  });
  return point;
}

void SetValue(std::string& bytes, const std::string& section, const std::string& key,
              const std::string& value) {
  if (const std::optional<Line> entry = FindEntry(bytes, section, key)) {
    bytes.replace(entry->begin + entry->valueBegin, entry->valueEnd - entry->valueBegin, value);
    return;
  }
  const InsertionPoint point = FindInsertionPoint(bytes, section);
  const std::string& ending = point.ending;
  const std::string entryLine = key + "=" + value + ending;
  if (const std::optional<Line>& after = point.lastOfSection) {
    // After the section's last key, so blank lines and comments before the next section stay.
    // It ends as that line does: a lone CR before a following LF would take the LF's line.
    if (after->ending.empty()) {
      bytes.insert(after->End(), ending + entryLine);
    } else {
      bytes.insert(after->End(), key + "=" + value + std::string(after->ending));
    }
    return;
  }
  if (const std::optional<Line>& last = point.lastLine) {
    if (last->ending.empty()) bytes += ending;
    if (last->kind != Line::Kind::Blank) bytes += ending;
  }
  bytes += "[" + section + "]" + ending + entryLine;
}

// ---- Names that can be stored ----

bool ValidAppName(std::string_view app) {
  if (app.empty() || app == "." || app == ".." || HasControl(app)) return false;
  return app.find_first_of("/\\:*?\"<>|") == std::string_view::npos;
}
bool ValidSectionName(std::string_view section) {
  return !section.empty() && !HasControl(section) && !HasOuterBlank(section) &&
         section.find(']') == std::string_view::npos;
}
bool ValidKeyName(std::string_view key) {
  return !key.empty() && !HasControl(key) && !HasOuterBlank(key) &&
         key.find('=') == std::string_view::npos && key.front() != '[' && key.front() != ';' &&
         key.front() != '#';
}
// A value must read back exactly as saved: one line, no blanks at either end, nothing that
// would read as the start of a comment.
bool ValidValue(std::string_view value) {
  if (HasControl(value) || HasOuterBlank(value)) return false;
  if (!value.empty() && (value.front() == ';' || value.front() == '#')) return false;
  return ValueEnd(value, 0) == value.size();
}

}  // namespace

fs::path ConfigDirectoryFrom(const char* xdgConfigHome, const char* home) {
  if (xdgConfigHome != nullptr && *xdgConfigHome != '\0') {
    fs::path dir(xdgConfigHome);
    if (dir.is_absolute()) return dir;  // a relative one is to be ignored
  }
  if (home != nullptr && *home != '\0') {
    fs::path dir(home);
    if (dir.is_absolute()) return dir / ".config";
  }
  return {};
}

fs::path UserConfigDirectory() {
  fs::path dir = ConfigDirectoryFrom(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  return dir;
}

IniFileStore::IniFileStore(fs::path directory, ErrorSink onError)
    : directory_(std::move(directory)), onError_(std::move(onError)) {}

fs::path IniFileStore::FileFor(const std::string& app) const {
  if (directory_.empty() || !ValidAppName(app)) return {};
  const std::string name = app + ".ini";
  return directory_ / fs::path(std::u8string(name.begin(), name.end()));
}

std::string IniFileStore::GetSetting(const std::string& app, const std::string& section,
                                     const std::string& key, const std::string& fallback) {
  const fs::path file = FileFor(app);
  if (file.empty() || !ValidSectionName(section) || !ValidKeyName(key)) return fallback;
  const std::optional<fs::path> use = FileToRead(file);
  if (!use) return fallback;
  const RawFile raw = ReadWholeFile(*use);
  if (!tidied_.count(*use) && TidyAfterDeadSaves(*use)) tidied_.insert(*use);
  if (raw.state != RawFile::State::Loaded) return fallback;
  const std::optional<Line> entry = FindEntry(raw.bytes, section, key);
  return entry ? std::string(ValueOf(*entry)) : fallback;
}

void IniFileStore::SaveSetting(const std::string& app, const std::string& section,
                               const std::string& key, const std::string& value) {
  if (!TrySaveSetting(app, section, key, value) && onError_) onError_("tolvane: " + lastError_);
}

bool IniFileStore::SaveSettings(const std::string& app, const std::string& section,
                                const SettingEntries& entries, std::string& error) {
  const bool saved = TrySaveSettings(app, section, entries);
  error = saved ? std::string() : "S" + lastError_.substr(1);
  return saved;
}

bool IniFileStore::Fail(std::string message) {
  lastError_ = "settings not saved: " + ShownText(message);
  return false;
}

bool IniFileStore::TrySaveSetting(const std::string& app, const std::string& section,
                                  const std::string& key, const std::string& value) {
  return TrySaveSettings(app, section, {{key, value}});
}

bool IniFileStore::TrySaveSettings(const std::string& app, const std::string& section,
                                   const SettingEntries& entries) {
  return TrySave(app, section, entries, nullptr);
}

void IniFileStore::RepairSetting(const std::string& app, const std::string& section,
                                 const std::string& key, const std::string& fallback,
                                 const SettingCheck& isBad, const std::string& value) {
  const StillBad onlyIf{key, fallback, isBad};
  if (!TrySave(app, section, {{key, value}}, &onlyIf) && onError_) onError_("tolvane: " + lastError_);
}

bool IniFileStore::TrySave(const std::string& app, const std::string& section,
                           const SettingEntries& entries, const StillBad* onlyIf) {
  lastError_.clear();
  if (directory_.empty()) {
    return Fail("no configuration directory (neither XDG_CONFIG_HOME nor HOME is set)");
  }
  if (!ValidAppName(app)) return Fail("application name \"" + app + "\" is not a file name");
  if (!ValidSectionName(section)) return Fail("section name \"" + section + "\" is not usable");
  for (const auto& [key, value] : entries) {
    if (!ValidKeyName(key)) return Fail("key \"" + key + "\" is not usable");
    if (!ValidValue(value)) return Fail("the value of \"" + key + "\" cannot be stored as it is");
  }

  if (const std::string why = CreateDirectories(directory_); !why.empty())
    return Fail("cannot create the directory " + Show(directory_) + ": " + why);
  // Replace what a link points at, not the link.
  std::string error;
  const std::optional<fs::path> use = FileToUse(FileFor(app), error);
  if (!use) return Fail(error);
  const fs::path& file = *use;
  const SaveLock lock(file);
  if (!lock.Locked()) return Fail(lock.Error());
  RemoveStaleTemporaries(file);
  return SaveLocked(file, section, entries, onlyIf);
}

bool IniFileStore::SaveLocked(const fs::path& file, const std::string& section,
                              const SettingEntries& entries, const StillBad* onlyIf) {
  const RawFile raw = ReadWholeFile(file);
  if (raw.state == RawFile::State::Unreadable) {
    return Fail(Show(file) + " cannot be read (" + raw.problem + "); it is left as it is");
  }
  const bool exists = raw.state == RawFile::State::Loaded;
  if (onlyIf) {
    const std::optional<Line> entry = exists ? FindEntry(raw.bytes, section, onlyIf->key) : std::nullopt;
    if (!onlyIf->isBad(entry ? std::string(ValueOf(*entry)) : onlyIf->fallback)) return true;
  }
  if (exists && IsReadOnly(file)) return Fail(Show(file) + " is read-only; it is left as it is");
  const Likeness like = exists ? LikenessOf(file) : NewFileLikeness(file.parent_path());
  if (const std::string why = WhyOwnerCannotBeKept(file, like); !why.empty()) return Fail(why);
  std::string bytes = raw.bytes;
  if (exists && HoldsNoSettings(raw.bytes)) {
    // Keep every byte of a file that is not ours to read before starting a fresh one.
    std::string error;
    if (!SaveBrokenCopy(file, raw.bytes, like, error)) return Fail(error);
    bytes.clear();
  }
  for (const auto& [key, value] : entries) SetValue(bytes, section, key, value);
  if (exists && bytes == raw.bytes) return true;
  std::string error;
  if (!ReplaceFile(file, bytes, like, error)) return Fail(error);
  return true;
}

bool IniFileStore::ReplaceFile(const fs::path& file, const std::string& bytes,
                               const settings_file::Likeness& like, std::string& error) {
  const fs::path name = TemporaryNameFor(file);
  if (!WriteFileDurably(name, bytes, like, error)) return false;
  TemporaryFile temp(name);
  if (beforeReplace_ && !beforeReplace_(temp.path())) {
    error = "the save was abandoned before it replaced " + Show(file);
    return false;
  }
  std::error_code ec;
  fs::rename(temp.path(), file, ec);
  if (ec) {
    error = "cannot replace " + Show(file) + ": " + ec.message();
    return false;
  }
  temp.Release();
  SyncDirectory(file.parent_path());
  return true;
}

}  // namespace tolvane::platform
