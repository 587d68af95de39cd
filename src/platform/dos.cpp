/*
 * Default RewriteFileRange: opens, seeks, writes and closes through the virtual calls, so any
 * error they record stays for TakeIoResult.
 */
#include "platform/dos.h"

namespace tavik::platform {

uint32_t DosServices::RewriteFileRange(std::string_view path, uint32_t offset,
                                       std::span<const uint8_t> data) {
  const DosHandle handle = Open(path, DosOpenMode::kReadWrite);
  if (handle == kNoHandle) return 0;
  uint32_t written = 0;
  // A seek that lands anywhere but offset writes nothing, and 0 is returned.
  if (Seek(handle, static_cast<int32_t>(offset), DosSeekOrigin::kStart) == offset) {
    written = Write(handle, data);
  }
  Close(handle);
  return written;
}

}  // namespace tavik::platform
