#pragma once

#include <windows.h>

#include <string>

// A COM name announced in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, as a serial
// driver announces its port, under a value name of this process; gone again
// with the object.
class AnnouncedPort {
 public:
  explicit AnnouncedPort(const std::wstring& comName)
      : value_(L"\\Device\\QnvTest" + std::to_wstring(GetCurrentProcessId()) + L"_" + comName) {
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                        REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key_,
                        nullptr) != ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    added_ = RegSetValueExW(
                 key_, value_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(comName.c_str()),
                 static_cast<DWORD>((comName.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ~AnnouncedPort() {
    if (added_) RegDeleteValueW(key_, value_.c_str());
    if (key_ != nullptr) RegCloseKey(key_);
  }
  AnnouncedPort(const AnnouncedPort&) = delete;
  AnnouncedPort& operator=(const AnnouncedPort&) = delete;

  bool Added() const { return added_; }

 private:
  std::wstring value_;
  HKEY key_ = nullptr;
  bool added_ = false;
};
