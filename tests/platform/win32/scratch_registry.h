// A fixture whose settings live under a scratch key of the current user, removed before and
// after each test, with raw writes and type reads of the values the store keeps there.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/win32_api.h"

namespace tolvane::platform::win32 {

class ScratchRegistry : public ::testing::Test {
 protected:
  static constexpr const char* kRoot = "Software\\TolvaneTests";
  void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kRoot); }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kRoot); }
  static std::string TolvaneKey() { return std::string(kRoot) + "\\Quindle\\Tolvane"; }
  void PutRaw(const char* value, DWORD type, const void* data, DWORD size) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, TolvaneKey().c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(k, value, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(k);
  }
  DWORD TypeOf(const char* value) {
    HKEY k = nullptr;
    DWORD type = REG_NONE;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, TolvaneKey().c_str(), 0, KEY_QUERY_VALUE, &k) ==
        ERROR_SUCCESS) {
      RegQueryValueExA(k, value, nullptr, &type, nullptr, nullptr);
      RegCloseKey(k);
    }
    return type;
  }
};

}  // namespace tolvane::platform::win32
