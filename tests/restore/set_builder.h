// Backup sets made byte by byte in memory for the tests of the set readers: diskettes written
// through the FAT12 driver with their TAVIKID.DAT, pieces and index, held in a box of images.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "backup/backup_index.h"
#include "compress/compressed_file.h"
#include "compress/lzw_stream.h"
#include "platform/disk/disk_test_support.h"
#include "platform/disk/fat12_drive.h"
#include "platform/disk/memory_bios_disk.h"
#include "restore/set_box.h"
#include "tree/dir_tree.h"

namespace tavik::restore {

using Bytes = std::vector<uint8_t>;

// The box: images by name, handed out as copies; every read is counted.
class MemoryBox final : public BoxSource {
 public:
  std::vector<std::string> Names() override {
    std::vector<std::string> names;
    for (const auto& [name, image] : images) names.push_back(name);
    return names;
  }
  bool Read(const std::string& name, BoxImage& image, std::string& error) override {
    const auto found = images.find(name);
    if (found == images.end()) {
      error = name + ": no such image";
      return false;
    }
    image = {found->second, faults.count(name) ? faults.at(name) : ""};
    return true;
  }
  std::map<std::string, Bytes> images;
  std::map<std::string, std::string> faults;
};

inline Bytes TextBytes(size_t size, int seed) {
  Bytes bytes;
  for (int i = seed; bytes.size() < size; ++i) {
    const std::string line = "line " + std::to_string(i) + " of the ledger\n";
    bytes.insert(bytes.end(), line.begin(), line.end());
  }
  bytes.resize(size);
  return bytes;
}

// A compressed file of data, header and code stream, as the backup stores it.
inline Bytes Compressed(const Bytes& data, uint32_t time_stamp) {
  Bytes stream;
  compress::SpanSource source(data);
  compress::VectorSink sink(stream);
  auto dictionary = std::make_unique<compress::DictionaryStorage>();
  compress::CodecResult result;
  EXPECT_EQ(compress::EncodeStream(source, sink, dictionary->span(), result), 0);
  compress::CompressedFile header;
  header.uncompressed_size = static_cast<uint32_t>(data.size());
  header.compressed_size = static_cast<uint32_t>(stream.size());
  header.packed_time = time_stamp;
  header.crc = result.crc;
  header.file_name = "FILE";
  header.directory = "C:\\";
  const compress::HeaderBytes bytes = compress::EncodeHeader(header);
  Bytes file(bytes.size() + stream.size());
  std::copy(bytes.begin(), bytes.end(), file.begin());
  std::copy(stream.begin(), stream.end(), file.begin() + static_cast<long>(bytes.size()));
  return file;
}

// One part of a file on a diskette.
struct Part {
  std::string directory;  // "C:\DATA\"
  std::string name;
  std::string stored;
  Bytes data;
  uint8_t flags = 0;
  uint32_t time_stamp = 0x2A434C83;  // 2001-02-03 09:36:06
  int64_t record_size = -1;          // the record's size when it is to differ from the data's
  bool on_diskette = true;           // false: the record without its piece
};

struct Diskette {
  uint32_t number = 1;
  bool last = false;
  std::vector<Part> parts;
  Bytes index;  // TAVIKID.IDX, none when empty
  bool id_file = true;
};

// A 1.44 MB image holding the diskette's files, written through the FAT12 driver.
inline Bytes MakeImage(const Diskette& diskette) {
  platform::MemoryBiosDisk bios(3, testing::BlankVolume(3));
  platform::Fat12Drive drive(bios, 0);
  auto put = [&](const std::string& name, const Bytes& data, uint32_t time_stamp) {
    std::unique_ptr<platform::DriveFile> file;
    EXPECT_TRUE(drive.Create({name}, 0, file).ok()) << name;
    uint32_t count = 0;
    EXPECT_TRUE(file->Write(0, data, count).ok()) << name;
    EXPECT_EQ(count, data.size()) << name;
    file->SetTime(time_stamp);
    file->Close();
  };
  if (diskette.id_file) {
    std::array<uint8_t, backup::kIdFileBytes> id{};
    for (size_t k = 0; k < diskette.parts.size(); ++k) {
      const Part& part = diskette.parts[k];
      backup::DiskFileRecord record;
      record.path = part.directory;
      record.name = part.name;
      record.name_length = static_cast<uint8_t>(part.name.size());
      record.stored_name = part.stored;
      record.time_stamp = part.time_stamp;
      record.size_bytes =
          static_cast<uint32_t>(part.record_size >= 0 ? part.record_size : part.data.size());
      record.flags = part.flags;
      backup::PutIdRecord(id, k + 1, record);
    }
    if (!diskette.index.empty()) {
      backup::DiskFileRecord own;  // the index's own record: an empty name ends the list
      own.name_length = 0;
      own.stored_name = "TAVIKID.IDX";
      backup::PutIdRecord(id, diskette.parts.size() + 1, own);
    }
    backup::SetTrailerDiskNumber(id, diskette.number);
    backup::SetTrailerLastDisk(id, diskette.last ? backup::kLastDiskMark : 0);
    put("TAVIKID.DAT", Bytes(id.begin(), id.end()), 0x00210000);
  }
  for (const Part& part : diskette.parts) {
    if (part.on_diskette) put(part.stored, part.data, part.time_stamp);
  }
  if (!diskette.index.empty()) put("TAVIKID.IDX", diskette.index, 0x00210000);
  return bios.WholeImage();
}

// The index: C:\ with DATA and DOCS below it, then one record per file.
struct IndexEntry {
  std::string name;
  uint8_t directory;  // 0 = C:\, 1 = C:\DATA, 2 = C:\DOCS
  uint32_t size_bytes;
  uint8_t first_disk, last_disk;
  uint32_t time_stamp = 0x2A434C83;
};

inline Bytes MakeIndex(const std::vector<IndexEntry>& entries) {
  tree::DirTree nodes{};
  tree::ResetDirTree(nodes);
  const char* names[] = {"C:", "DATA", "DOCS"};
  for (int i = 0; i < 3; ++i) {
    tree::DirNode& node = nodes[static_cast<size_t>(i)];
    node.name = names[i];
    node.level = i == 0 ? 0 : 1;
    node.parent = i == 0 ? tree::kNoNode : 0;
    node.prev = static_cast<int16_t>(i - 1);
    node.next = i == 2 ? tree::kNoNode : static_cast<int16_t>(i + 1);
  }
  const auto table = tree::EncodeDirTree(nodes);
  Bytes index(table.begin(), table.end());
  for (const IndexEntry& e : entries) {
    backup::IndexRecord record;
    record.name = e.name;
    record.time_stamp = e.time_stamp;
    record.size_bytes = e.size_bytes;
    record.first_disk = e.first_disk;
    record.last_disk = e.last_disk;
    record.directory_number = e.directory;
    const backup::IndexRecordBytes bytes = backup::EncodeIndexRecord(record);
    index.insert(index.end(), bytes.begin(), bytes.end());
  }
  return index;
}

// A file of an image changed in place: the first cluster's byte at `offset` of the named root
// file, found through the root directory of a blank 1.44 MB layout.
inline size_t FileOffset(const Bytes& image, const std::string& fcb_name) {
  const size_t root = 512 * 19;
  for (size_t at = root; at < root + 224 * 32; at += 32) {
    if (std::string(image.begin() + static_cast<long>(at),
                    image.begin() + static_cast<long>(at) + 11) == fcb_name) {
      const uint16_t cluster = static_cast<uint16_t>(image[at + 26] | (image[at + 27] << 8));
      return 512 * 33 + size_t{cluster - 2u} * 512;
    }
  }
  ADD_FAILURE() << fcb_name << " not in the root directory";
  return 0;
}

}  // namespace tavik::restore
