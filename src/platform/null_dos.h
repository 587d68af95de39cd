// DOS services of a machine without drives: every file operation fails with "Invalid drive".
// The stand-in where no drives are mapped, and a fake for tests that count on failures.
#pragma once

#include "platform/dos.h"

namespace tavik::platform {

class NullDos : public DosServices {
 public:
  uint16_t TakeIoResult() override {
    const uint16_t result = io_result_;
    io_result_ = 0;
    return result;
  }
  DosHandle Create(std::string_view, uint8_t) override { return Fail(kNoHandle); }
  DosHandle Open(std::string_view, DosOpenMode) override { return Fail(kNoHandle); }
  uint32_t Read(DosHandle, std::span<uint8_t>) override { return FailHandle(0u); }
  uint32_t Write(DosHandle, std::span<const uint8_t>) override { return FailHandle(0u); }
  uint32_t Seek(DosHandle, int32_t, DosSeekOrigin) override { return FailHandle(0u); }
  void Close(DosHandle) override { FailHandle(0); }
  uint32_t GetFileTime(DosHandle) override { return FailHandle(0u); }
  void SetFileTime(DosHandle, uint32_t) override { FailHandle(0); }
  void Erase(std::string_view) override { Fail(0); }
  void Rename(std::string_view, std::string_view) override { Fail(0); }
  uint8_t GetAttributes(std::string_view) override { return Fail<uint8_t>(0); }
  void SetAttributes(std::string_view, uint8_t) override { Fail(0); }
  bool FindFirst(std::string_view, uint8_t, DosFindData&) override { return Fail(false); }
  bool FindNext(DosFindData&) override {
    io_result_ = dos_error::kNoMoreFiles;
    return false;
  }
  void MakeDirectory(std::string_view) override { Fail(0); }
  void ChangeDirectory(std::string_view) override { Fail(0); }
  void RemoveDirectory(std::string_view) override { Fail(0); }
  std::string CurrentDirectory(char) override { return "C:\\"; }
  char CurrentDrive() override { return 'C'; }
  void SetCurrentDrive(char) override {}
  bool DiskSpace(char, DosDiskSpace&) override { return Fail(false); }
  std::string Environment(std::string_view) override { return ""; }
  uint16_t Version() override { return 330; }

  // Sets the I/O result the next call reports, as a failing call would.
  void set_io_result(uint16_t value) { io_result_ = value; }


 private:
  template <typename T>
  T Fail(T value) {
    io_result_ = dos_error::kInvalidDrive;
    return value;
  }
  template <typename T>
  T FailHandle(T value) {
    io_result_ = dos_error::kInvalidHandle;
    return value;
  }
  uint16_t io_result_ = 0;
};

}  // namespace tavik::platform
