// Open files of the host folder drive.
#include <fcntl.h>
#include <sys/xattr.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos/dos_time.h"
#include "platform/dos/dosattrib.h"
#include "platform/dos/host_drive_internal.h"

namespace tavik::platform {

using namespace host_detail;

// An open file of a host folder drive.
class HostFolderFile final : public DriveFile {
 public:
  HostFolderFile(HostFolderDrive& drive, UniqueFd fd, std::string name, bool archive_marked)
      : drive_(drive),
        fd_(std::move(fd)),
        name_(std::move(name)),
        archive_marked_(archive_marked) {}

  // Fills the buffer with repeated preads until it is full or the file ends, so a short count with
  // an Ok status means end of file. EINTR retries the same position. An error after some bytes
  // returns those bytes as a success, and only an error before the first byte is mapped to a DOS
  // error.
  DriveStatus Read(uint32_t offset, std::span<uint8_t> buffer, uint32_t& count) override {
    count = 0;
    if (int e = drive_.Fault(HostFolderDrive::HostCall::kRead, name_)) {
      return drive_.HostError(e, HostFolderDrive::HostCall::kRead, dos_error::kAccessDenied);
    }
    while (count < buffer.size()) {
      const ssize_t n = pread(fd_.get(), buffer.data() + count, buffer.size() - count,
                              static_cast<off_t>(offset) + count);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (count > 0) break;
        return drive_.HostError(errno, HostFolderDrive::HostCall::kRead, dos_error::kAccessDenied);
      }
      if (n == 0) break;
      count += static_cast<uint32_t>(n);
    }
    return DriveStatus::Ok();
  }

  DriveStatus Write(uint32_t offset, std::span<const uint8_t> data, uint32_t& count) override {
    using HostCall = HostFolderDrive::HostCall;
    count = 0;
    if (data.empty()) return DriveStatus::Ok();
    // The old size matters only to a drive that counts its capacity.
    uint64_t old_size = 0;
    if (drive_.capacity_bytes() != 0) {
      struct stat st {};
      if (fstat(fd_.get(), &st) != 0) return drive_.HostError(errno, HostCall::kWrite, 5);
      old_size = static_cast<uint64_t>(st.st_size);
    }
    const uint64_t max_end = drive_.MaxFileEnd(old_size);
    // A write starting at or past the limit writes nothing and still succeeds, as a full DOS disk
    // does. For example, with max_end 1000, offset 900 and 300 bytes, length becomes 100.
    if (offset >= max_end) return DriveStatus::Ok();
    const size_t length = static_cast<size_t>(std::min<uint64_t>(data.size(), max_end - offset));
    if (int e = drive_.Fault(HostCall::kWrite, name_)) {
      // A hook returning ENOSPC or EDQUOT acts as a full disk: success with count 0.
      if (IsDiskFull(e)) return DriveStatus::Ok();
      return drive_.HostError(e, HostCall::kWrite, dos_error::kAccessDenied);
    }
    while (count < length) {
      const ssize_t n = pwrite(fd_.get(), data.data() + count, length - count,
                               static_cast<off_t>(offset) + count);
      if (n < 0) {
        if (errno == EINTR) continue;
        // A full disk, or any error once some bytes are in, ends the write with the bytes written
        // so far and no error.
        if (IsDiskFull(errno) || count > 0) break;
        return drive_.HostError(errno, HostCall::kWrite, dos_error::kAccessDenied);
      }
      if (n == 0) break;
      count += static_cast<uint32_t>(n);
    }
    // Only bytes that reached the file count. written_ makes Close reapply a time set through the
    // handle. The used space grows only when the file got longer: with old_size 100, offset 50 and
    // count 100, the new size is 150.
    if (count > 0) {
      written_ = true;
      MarkArchive();
      drive_.AdjustUsed(old_size, std::max<uint64_t>(old_size, uint64_t{offset} + count));
    }
    return DriveStatus::Ok();
  }

  DriveStatus SetSize(uint32_t size) override {
    using HostCall = HostFolderDrive::HostCall;
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) return drive_.HostError(errno, HostCall::kSetSize, 5);
    const uint64_t old_size = static_cast<uint64_t>(st.st_size);
    // Shrinking always takes the requested size. Growing stops at MaxFileEnd, so a capacity can
    // cut the file short of the size asked for.
    const uint64_t new_size = std::min<uint64_t>(size, drive_.MaxFileEnd(old_size));
    if (int e = drive_.Fault(HostCall::kSetSize, name_)) {
      if (IsDiskFull(e)) return DriveStatus::Ok();
      return drive_.HostError(e, HostCall::kSetSize, dos_error::kAccessDenied);
    }
    if (ftruncate(fd_.get(), static_cast<off_t>(new_size)) != 0) {
      // A full disk leaves the size unchanged and still reports success, with no archive mark or
      // space change.
      if (IsDiskFull(errno)) return DriveStatus::Ok();
      return drive_.HostError(errno, HostCall::kSetSize, dos_error::kAccessDenied);
    }
    written_ = true;
    MarkArchive();
    drive_.AdjustUsed(old_size, new_size);
    return DriveStatus::Ok();
  }

  DriveStatus GetSize(uint32_t& size) override {
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) {
      return drive_.HostError(errno, HostFolderDrive::HostCall::kStat, 5);
    }
    // Sizes above kMaxFileBytes read as kMaxFileBytes, so the uint32_t never wraps.
    size = static_cast<uint32_t>(
        std::min<uint64_t>(static_cast<uint64_t>(st.st_size), HostFolderDrive::kMaxFileBytes));
    return DriveStatus::Ok();
  }

  DriveStatus GetTime(uint32_t& packed_time) override {
    // Returns the packed value exactly as SetTime received it, not one recomputed from the host
    // mtime.
    if (time_set_) {
      packed_time = set_time_;
      return DriveStatus::Ok();
    }
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) {
      return drive_.HostError(errno, HostFolderDrive::HostCall::kStat, 5);
    }
    packed_time = PackDosTime(st.st_mtim.tv_sec);
    return DriveStatus::Ok();
  }

  DriveStatus SetTime(uint32_t packed_time) override {
    using HostCall = HostFolderDrive::HostCall;
    int64_t seconds = 0;
    // A packed value that UnpackDosTime rejects is refused with access denied before the host is
    // touched.
    if (!UnpackDosTime(packed_time, seconds)) return DriveStatus::Error(dos_error::kAccessDenied);
    if (int e = drive_.Fault(HostCall::kSetTime, name_)) {
      return drive_.HostError(e, HostCall::kSetTime, dos_error::kAccessDenied);
    }
    if (!ApplyTime(seconds)) return drive_.HostError(errno, HostCall::kSetTime, 5);
    time_set_ = true;
    set_time_ = packed_time;
    set_seconds_ = seconds;
    // Clearing written_ means that Close reapplies the time only for writes made after this call.
    written_ = false;
    return DriveStatus::Ok();
  }

  DriveStatus Close() override {
    // A time set through the handle stays, also over writes made after it (DOS writes the
    // directory entry's time at close).
    if (time_set_ && written_) ApplyTime(set_seconds_);
    // Reset closes the descriptor unless it is only shared.
    fd_.Reset();
    return DriveStatus::Ok();
  }

 private:
  // UTIME_OMIT leaves the access time alone. The mtime is set to whole seconds, the only precision
  // a DOS time carries.
  bool ApplyTime(int64_t seconds) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
    return futimens(fd_.get(), times) == 0;
  }

  void MarkArchive() {
    // Runs at most once per open file. The flag is set before the xattr checks, so an unusable
    // xattr or a failing hook is not retried on later writes, and the failure is silently dropped.
    if (archive_marked_) return;
    archive_marked_ = true;
    if (!drive_.xattrs_) return;
    if (drive_.Fault(HostFolderDrive::HostCall::kSetXattr, name_) != 0) return;
    SetArchiveBit(fd_.get());
  }

  HostFolderDrive& drive_;
  UniqueFd fd_;
  std::string name_;
  bool archive_marked_;
  bool written_ = false;
  bool time_set_ = false;
  uint32_t set_time_ = 0;
  int64_t set_seconds_ = 0;
};

std::unique_ptr<DriveFile> MakeHostFolderFile(HostFolderDrive& drive, UniqueFd fd, std::string name,
                                              bool archive_marked) {
  return std::make_unique<HostFolderFile>(drive, std::move(fd), std::move(name), archive_marked);
}

}  // namespace tavik::platform
