#include "platform/common/ini_store.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tolvane::platform {

namespace {

// A settings file is small; anything larger is not one of ours and is left alone.
constexpr std::uintmax_t kMaxFileBytes = 1u << 20;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr int kMaxBackupNames = 100;

std::string Show(const fs::path& p) {
  const std::u8string text = p.u8string();
  return std::string(text.begin(), text.end());
}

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
// A value must read back exactly as saved: one line, no blanks at either end.
bool ValidValue(std::string_view value) { return !HasControl(value) && !HasOuterBlank(value); }

// ---- The file as lines ----

struct Line {
  enum class Kind { Blank, Comment, Section, Entry };
  std::string text;    // without its line ending
  std::string ending;  // "\n", "\r\n", or "" on a last line without one
  Kind kind = Kind::Blank;
  std::string name;  // section name or key, trimmed
  std::size_t valueBegin = 0, valueEnd = 0;  // the value's place in text
};

struct Document {
  std::string bom;
  std::vector<Line> lines;
};

bool Classify(Line& line) {
  const std::string_view text = line.text;
  if (HasControl(text)) return false;
  const std::string_view t = Trim(text);
  if (t.empty()) {
    line.kind = Line::Kind::Blank;
    return true;
  }
  if (t.front() == ';' || t.front() == '#') {
    line.kind = Line::Kind::Comment;
    return true;
  }
  if (t.front() == '[') {
    const std::size_t close = t.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = Trim(t.substr(close + 1));
    if (!rest.empty() && rest.front() != ';' && rest.front() != '#') return false;
    line.kind = Line::Kind::Section;
    line.name = Trim(t.substr(1, close - 1));
    return true;
  }
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view key = Trim(text.substr(0, eq));
  if (key.empty()) return false;
  line.kind = Line::Kind::Entry;
  line.name = key;
  std::size_t begin = eq + 1, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  line.valueBegin = begin;
  line.valueEnd = end;
  return true;
}

// Nothing when any line is not a blank, a comment, a section header or a key=value line.
std::optional<Document> Parse(std::string_view bytes) {
  Document doc;
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    doc.bom = kByteOrderMark;
    bytes.remove_prefix(kByteOrderMark.size());
  }
  while (!bytes.empty()) {
    Line line;
    const std::size_t newline = bytes.find('\n');
    std::string_view text = bytes.substr(0, newline);
    if (newline == std::string_view::npos) {
      bytes = {};
    } else {
      bytes.remove_prefix(newline + 1);
      line.ending = "\n";
      if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
        line.ending = "\r\n";
      }
    }
    line.text = text;
    if (!Classify(line)) return std::nullopt;
    doc.lines.push_back(std::move(line));
  }
  return doc;
}

std::string Serialize(const Document& doc) {
  std::string bytes = doc.bom;
  for (const Line& line : doc.lines) bytes += line.text + line.ending;
  return bytes;
}

// Index of the first key line of `key` in a section named `section`.
std::optional<std::size_t> FindEntry(const Document& doc, std::string_view section,
                                     std::string_view key) {
  bool inSection = false;
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    const Line& line = doc.lines[i];
    if (line.kind == Line::Kind::Section) inSection = SameName(line.name, section);
    if (inSection && line.kind == Line::Kind::Entry && SameName(line.name, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> FindSection(const Document& doc, std::string_view section) {
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    const Line& line = doc.lines[i];
    if (line.kind == Line::Kind::Section && SameName(line.name, section)) return i;
  }
  return std::nullopt;
}

std::string PreferredEnding(const Document& doc) {
  for (const Line& line : doc.lines) {
    if (!line.ending.empty()) return line.ending;
  }
  return "\n";
}

Line MakeLine(std::string text, std::string ending) {
  Line line;
  line.text = std::move(text);
  line.ending = std::move(ending);
  Classify(line);
  return line;
}

// Inserts before `at`, giving the line above a line ending if it had none.
void InsertLine(Document& doc, std::size_t at, Line line) {
  if (at > 0 && doc.lines[at - 1].ending.empty()) doc.lines[at - 1].ending = line.ending;
  doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void SetValue(Document& doc, const std::string& section, const std::string& key,
              const std::string& value) {
  if (auto entry = FindEntry(doc, section, key)) {
    Line& line = doc.lines[*entry];
    line.text = line.text.substr(0, line.valueBegin) + value + line.text.substr(line.valueEnd);
    Classify(line);
    return;
  }
  const std::string ending = PreferredEnding(doc);
  if (auto header = FindSection(doc, section)) {
    // After the section's last key, so blank lines and comments before the next section stay.
    std::size_t at = *header + 1;
    for (std::size_t i = at; i < doc.lines.size(); ++i) {
      if (doc.lines[i].kind == Line::Kind::Section) break;
      if (doc.lines[i].kind == Line::Kind::Entry) at = i + 1;
    }
    InsertLine(doc, at, MakeLine(key + "=" + value, ending));
    return;
  }
  if (!doc.lines.empty() && doc.lines.back().kind != Line::Kind::Blank) {
    InsertLine(doc, doc.lines.size(), MakeLine("", ending));
  }
  InsertLine(doc, doc.lines.size(), MakeLine("[" + section + "]", ending));
  InsertLine(doc, doc.lines.size(), MakeLine(key + "=" + value, ending));
}

// ---- Files ----

struct RawFile {
  enum class State { Absent, Loaded, Unreadable } state = State::Absent;
  std::string bytes;
  std::string problem;  // why it is unreadable
};

RawFile Unreadable(std::string problem) {
  return {RawFile::State::Unreadable, {}, std::move(problem)};
}

RawFile ReadWholeFile(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) {
    // A link that leads nowhere is a file we cannot read, not a missing one.
    return fs::is_symlink(fs::symlink_status(path, ec)) ? Unreadable("a dangling symbolic link")
                                                        : RawFile{};
  }
  if (ec) return Unreadable(ec.message());
  if (status.type() != fs::file_type::regular) return Unreadable("not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Unreadable("cannot be opened for reading");
  RawFile raw{RawFile::State::Loaded, {}, {}};
  char buffer[4096];
  while (in) {
    in.read(buffer, sizeof buffer);
    raw.bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (raw.bytes.size() > kMaxFileBytes) return Unreadable("too large for a settings file");
  }
  if (in.bad()) return Unreadable("read error");
  return raw;
}

std::FILE* OpenForWriting(const fs::path& path, bool exclusive) {
#ifdef _WIN32
  if (exclusive && fs::exists(fs::symlink_status(path))) return nullptr;
  return _wfopen(path.c_str(), L"wb");
#else
  return std::fopen(path.c_str(), exclusive ? "wbx" : "wb");
#endif
}

bool SyncToDisk(std::FILE* f) {
#ifdef _WIN32
  return _commit(_fileno(f)) == 0;
#else
  // EINVAL: a file system that cannot sync; the rename still keeps the old file safe.
  return fsync(fileno(f)) == 0 || errno == EINVAL;
#endif
}

// Makes a rename inside `dir` survive a power cut; not available (nor needed) everywhere.
void SyncDirectory(const fs::path& dir) {
#ifndef _WIN32
  const int fd = open(dir.c_str(), O_RDONLY);
  if (fd >= 0) {
    (void)fsync(fd);
    close(fd);
  }
#else
  (void)dir;
#endif
}

// Writes the whole file and flushes it to disk; on failure removes what it wrote.
// With `exclusive`, an existing file of that name is left alone and the write fails.
bool WriteFileDurably(const fs::path& path, std::string_view bytes, bool exclusive,
                      std::string& error) {
  std::FILE* f = OpenForWriting(path, exclusive);
  if (f == nullptr) {
    error = "cannot create " + Show(path);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fflush(f) == 0 && ok;
  ok = ok && SyncToDisk(f);
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    error = "cannot write " + Show(path);
    std::error_code ec;
    fs::remove(path, ec);
  }
  return ok;
}

fs::path TemporaryNameFor(const fs::path& file) {
  std::random_device device;
  const std::uint64_t tag = (std::uint64_t{device()} << 32) ^ device();
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(tag));
  fs::path temp = file;
  temp += ".tmp-";
  temp += hex;
  return temp;
}

// Removes the temporary file unless it has been renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) {
      std::error_code ec;
      fs::remove(path_, ec);
    }
  }
  const fs::path& path() const { return path_; }
  void Release() { path_.clear(); }

 private:
  fs::path path_;
};

// Copies an unparseable file to the first free name of <file>.broken, <file>.broken-2, ...
bool SaveBrokenCopy(const fs::path& file, std::string_view bytes, std::string& error) {
  for (int n = 1; n <= kMaxBackupNames; ++n) {
    fs::path copy = file;
    copy += n == 1 ? std::string(".broken") : ".broken-" + std::to_string(n);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(copy, ec))) continue;
    if (WriteFileDurably(copy, bytes, true, error)) {
      SyncDirectory(file.parent_path());
      return true;
    }
    if (!fs::exists(fs::symlink_status(copy, ec))) {
      error = Show(file) + " cannot be parsed and no copy of it could be kept (" + error + ")";
      return false;
    }
  }
  error = Show(file) + " cannot be parsed and every name for a copy of it is taken";
  return false;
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
#ifdef _WIN32
  if (dir.empty()) {
    const char* appData = std::getenv("APPDATA");
    if (appData != nullptr && *appData != '\0' && fs::path(appData).is_absolute()) dir = appData;
  }
#endif
  return dir;
}

IniFileStore::IniFileStore(fs::path directory) : directory_(std::move(directory)) {}

fs::path IniFileStore::FileFor(const std::string& app) const {
  if (directory_.empty() || !ValidAppName(app)) return {};
  const std::string name = app + ".ini";
  return directory_ / fs::path(std::u8string(name.begin(), name.end()));
}

std::string IniFileStore::GetSetting(const std::string& app, const std::string& section,
                                     const std::string& key, const std::string& fallback) {
  const fs::path file = FileFor(app);
  if (file.empty() || !ValidSectionName(section) || !ValidKeyName(key)) return fallback;
  const RawFile raw = ReadWholeFile(file);
  if (raw.state != RawFile::State::Loaded) return fallback;
  const std::optional<Document> doc = Parse(raw.bytes);
  if (!doc) return fallback;
  const std::optional<std::size_t> entry = FindEntry(*doc, section, key);
  if (!entry) return fallback;
  const Line& line = doc->lines[*entry];
  return line.text.substr(line.valueBegin, line.valueEnd - line.valueBegin);
}

void IniFileStore::SaveSetting(const std::string& app, const std::string& section,
                               const std::string& key, const std::string& value) {
  (void)TrySaveSetting(app, section, key, value);
}

bool IniFileStore::Fail(std::string message) {
  lastError_ = "settings not saved: " + std::move(message);
  return false;
}

bool IniFileStore::TrySaveSetting(const std::string& app, const std::string& section,
                                  const std::string& key, const std::string& value) {
  lastError_.clear();
  if (directory_.empty()) {
    return Fail("no configuration directory (neither XDG_CONFIG_HOME nor HOME is set)");
  }
  if (!ValidAppName(app)) return Fail("application name \"" + app + "\" is not a file name");
  if (!ValidSectionName(section)) return Fail("section name \"" + section + "\" is not usable");
  if (!ValidKeyName(key)) return Fail("key \"" + key + "\" is not usable");
  if (!ValidValue(value)) return Fail("the value of \"" + key + "\" cannot be stored on one line");

  fs::path file = FileFor(app);
  std::error_code ec;
  fs::create_directories(directory_, ec);
  if (ec || !fs::is_directory(directory_)) {
    return Fail("cannot create the directory " + Show(directory_) +
                (ec ? ": " + ec.message() : std::string()));
  }
  // Replace what a link points at, not the link.
  if (fs::is_symlink(fs::symlink_status(file, ec))) {
    const fs::path target = fs::canonical(file, ec);
    if (ec) return Fail(Show(file) + " is a symbolic link that leads nowhere");
    file = target;
  }

  const RawFile raw = ReadWholeFile(file);
  if (raw.state == RawFile::State::Unreadable) {
    return Fail(Show(file) + " cannot be read (" + raw.problem + "); it is left as it is");
  }
  Document doc;
  if (raw.state == RawFile::State::Loaded) {
    if (std::optional<Document> parsed = Parse(raw.bytes)) {
      doc = std::move(*parsed);
    } else {
      // Keep every byte of the file we cannot parse before starting a fresh one.
      std::string error;
      if (!SaveBrokenCopy(file, raw.bytes, error)) return Fail(error);
    }
  }
  SetValue(doc, section, key, value);
  const std::string bytes = Serialize(doc);
  if (raw.state == RawFile::State::Loaded && bytes == raw.bytes) return true;
  std::string error;
  if (!ReplaceFile(file, bytes, raw.state == RawFile::State::Loaded, error)) return Fail(error);
  return true;
}

bool IniFileStore::ReplaceFile(const fs::path& file, const std::string& bytes,
                               bool keepPermissions, std::string& error) {
  const fs::path name = TemporaryNameFor(file);
  if (!WriteFileDurably(name, bytes, true, error)) return false;
  TemporaryFile temp(name);
  std::error_code ec;
  if (keepPermissions) {
    const fs::perms perms = fs::status(file, ec).permissions();
    if (!ec && perms != fs::perms::unknown) fs::permissions(temp.path(), perms, ec);
  }
  if (beforeReplace_ && !beforeReplace_(temp.path())) {
    error = "the save was abandoned before it replaced " + Show(file);
    return false;
  }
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
