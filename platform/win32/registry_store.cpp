#include "platform/win32/registry_store.h"

#include <vector>

#include "platform/win32/win32_api.h"

namespace tolvane::platform::win32 {

namespace {

class OpenKey {
 public:
  OpenKey() = default;
  ~OpenKey() {
    if (key_) RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Longest string value read; anything longer is not one of ours.
constexpr DWORD kMaxValueBytes = 64 * 1024;
// What a value that cannot be one of ours reads as: empty, which no reader accepts.
const std::string kBadValue;

}  // namespace

RegistrySettingsStore::RegistrySettingsStore(std::string root,
                                             std::function<void(const std::string&)> onError)
    : root_(std::move(root)), onError_(std::move(onError)) {}

std::string RegistrySettingsStore::KeyPath(const std::string& app,
                                           const std::string& section) const {
  return root_ + "\\" + app + "\\" + section;
}

std::string RegistrySettingsStore::GetSetting(const std::string& app, const std::string& section,
                                              const std::string& key, const std::string& fallback) {
  OpenKey k;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, KeyPath(app, section).c_str(), 0, KEY_QUERY_VALUE,
                    k.out()) != ERROR_SUCCESS)
    return fallback;
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(k.get(), key.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return fallback;
  // Present but not a string of ours (a number, binary data, a huge text): a bad value, which
  // the readers reject and repair as they do a bad string.
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || size > kMaxValueBytes) return kBadValue;
  std::vector<char> data(size + 1, '\0');
  const LONG rc = RegQueryValueExA(k.get(), key.c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(data.data()), &size);
  if (rc == ERROR_FILE_NOT_FOUND) return fallback;  // gone in between
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return kBadValue;
  data[size] = '\0';  // the stored string need not carry its terminator
  return std::string(data.data());
}

void RegistrySettingsStore::SaveSetting(const std::string& app, const std::string& section,
                                        const std::string& key, const std::string& value) {
  const std::string path = KeyPath(app, section);
  OpenKey k;
  LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, k.out(), nullptr);
  if (rc == ERROR_SUCCESS)
    rc = RegSetValueExA(k.get(), key.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
  if (rc != ERROR_SUCCESS && onError_)
    onError_("tolvane: could not save the setting " + key + " under HKEY_CURRENT_USER\\" + path +
             " (error " + std::to_string(rc) + ")");
}

}  // namespace tolvane::platform::win32
