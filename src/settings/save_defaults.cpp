/*
 * Writes the in-memory installation area back into the program file. SaveDefaults locates the file
 * through the search path. FindInstallationBlock then reads the file in fixed-size chunks to find
 * where the marker text ends, and the area bytes are written over the file from just past the
 * marker field. A missing file, a marker not found and a short write each show a message and give
 * false.
 */
#include "settings/save_defaults.h"

#include <cstring>

#include "tree/dir_tree.h"
#include "ui/errors.h"
#include "ui/keys.h"

namespace tavik::settings {

namespace {

constexpr uint32_t kSearchBufferBytes = 16'385;
constexpr const char* kCorruptMessage = "Error saving defaults, possible corrupt program file";

}  // namespace

uint16_t FindTextInBuffer(std::span<const uint8_t> buffer, std::string_view text) {
  const size_t length = text.size();
  if (length == 0 || buffer.size() < length) return 0;
  const auto first = static_cast<uint8_t>(text[0]);
  // The first byte is compared before memcmp, so most positions cost a single comparison.
  for (size_t pos = 0; pos + length <= buffer.size(); ++pos) {
    if (buffer[pos] == first && std::memcmp(buffer.data() + pos, text.data(), length) == 0) {
      return static_cast<uint16_t>(pos);
    }
  }
  return 0;
}

uint32_t FindInstallationBlock(Context& ctx, std::string_view program_path,
                               std::string_view marker) {
  platform::HeapBudget& heap = ctx.machine.heap;
  platform::DosServices& dos = ctx.machine.dos();
  // The heap must hold strictly more than the buffer size.
  if (heap.LargestFreeBlock() <= kSearchBufferBytes) return 0;
  platform::HeapBlock buffer;
  if (!buffer.Allocate(heap, kSearchBufferBytes)) return 0;
  const platform::DosHandle handle = dos.Open(program_path, platform::DosOpenMode::kRead);
  if (ui::CheckIoResult(ctx, true)) return 0;
  uint8_t* data = buffer.data();
  uint32_t n = dos.Read(handle, std::span<uint8_t>(data, kSearchBufferBytes));
  if (ui::CheckIoResult(ctx, true)) {
    dos.Close(handle);
    dos.TakeIoResult();
    return 0;
  }
  uint32_t total = n;
  uint32_t last_read = n;
  // One byte more than the marker is carried over. A marker that would start at position 0 of a
  // follow-up buffer therefore already lay whole in the previous buffer, so a result of 0 never
  // hides a match there.
  const uint32_t carry = static_cast<uint32_t>(marker.size()) + 1;
  uint32_t pos = FindTextInBuffer(std::span<const uint8_t>(data, n), marker);
  // The search stops once the marker is found, at end of file (a read of 0 bytes), or when the
  // buffer holds fewer bytes than the carry.
  while (pos == 0 && n >= carry && last_read > 0) {
    // The last bytes are searched again, so a marker cut by the end of one read is found whole.
    std::memmove(data, data + n - carry, carry);
    last_read = dos.Read(handle, std::span<uint8_t>(data + carry, kSearchBufferBytes - carry));
    if (ui::CheckIoResult(ctx, true)) {
      dos.Close(handle);
      dos.TakeIoResult();
      return 0;
    }
    total += last_read;
    n = last_read + carry;
    pos = FindTextInBuffer(std::span<const uint8_t>(data, n), marker);
  }
  buffer.Free();
  dos.Close(handle);
  if (ui::CheckIoResult(ctx, true)) return 0;
  if (pos == 0) return 0;
  // total - n is the file offset of data[0]. Example: a 16,385-byte first read, a 22-character
  // marker (carry 23) and a 16,362-byte second read give total 32,747 and n 16,385. A match at 100
  // then gives 16,362 + 100 + 22 = 16,484.
  return total - n + pos + static_cast<uint32_t>(marker.size());
}

bool SaveDefaults(Context& ctx) {
  const std::string path = tree::FindOnPath(ctx, ctx.program_file_name);
  if (path.empty()) {
    ui::ShowMessage(ctx, "Program file not found, defaults not saved");
    return false;
  }
  const uint32_t position = FindInstallationBlock(ctx, path, ctx.install.marker());
  if (position == 0) {
    ui::ShowMessage(ctx, kCorruptMessage);
    return false;
  }
  const auto block = ctx.install.bytes();
  // The marker field holds a length byte, the text and one blank, so the byte after the text, plus
  // one, is the area's first byte.
  const uint32_t written = ctx.machine.dos().RewriteFileRange(path, position + 1, block);
  if (ui::CheckIoResult(ctx, true)) return false;
  if (written != block.size()) {
    ui::ShowMessage(ctx, kCorruptMessage);
    return false;
  }
  return true;
}

}  // namespace tavik::settings
