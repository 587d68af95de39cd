/*
 * Reads a file of a backup set into a caller's sink. PieceSource joins the file's pieces into one
 * stream: it mounts each piece's diskette through DisketteCache, opens the stored name and reads
 * it up to the size in the piece's record. CountingSink counts the bytes the sink accepts and
 * notes any refusal. A stored file is copied by CopyStored. A compressed one goes through Expand,
 * which reads and checks the header, then decodes into a BoundedSink capped at the header's
 * expanded size. CheckOtherEntries reads each remaining root file of the set's diskettes and
 * reports those it cannot read.
 */
#include "restore/set_file_reader.h"

#include <algorithm>
#include <memory>
#include <set>

#include "compress/codec_result.h"
#include "compress/compressed_file.h"

namespace tavik::restore {

namespace {

using platform::DriveStatus;
namespace codec_result = compress::codec_result;

// Only these four bits are kept from a header or record; every other attribute bit is masked off.
constexpr uint8_t kFileAttributes = platform::dos_attr::kReadOnly | platform::dos_attr::kHidden |
                                    platform::dos_attr::kSystem | platform::dos_attr::kArchive;

// A file's pieces as one stream of bytes, each read from its diskette in turn.
class PieceSource final : public compress::ByteSource {
 public:
  PieceSource(DisketteCache& diskettes, const SetFile& file) : diskettes_(diskettes), file_(file) {}
  ~PieceSource() override { CloseOpen(); }

  // piece_ and offset_ mark the place in the stream. Read fills the buffer across as many pieces
  // as it needs, and a piece whose record size is zero is passed over without being opened.
  int64_t Read(std::span<uint8_t> buffer) override {
    if (failed_) return -1;
    size_t filled = 0;
    while (filled < buffer.size() && piece_ < file_.pieces.size()) {
      const SetPiece& piece = file_.pieces[piece_];
      if (offset_ >= piece.record.size_bytes) {
        CloseOpen();
        ++piece_;
        offset_ = 0;
        continue;
      }
      if (open_ == nullptr && !OpenPiece(piece)) break;
      // Never more than the piece's remaining record size, so any bytes of the diskette file past
      // that size are not read.
      const size_t want =
          std::min<size_t>(buffer.size() - filled, piece.record.size_bytes - offset_);
      uint32_t count = 0;
      const DriveStatus status = open_->Read(offset_, buffer.subspan(filled, want), count);
      if (!status.ok()) {
        Fail(piece, "cannot be read: " + DiskStatusText(status));
        break;
      }
      // No bytes before the record's size is reached means the file on the diskette is shorter
      // than the record says.
      if (count == 0) {
        Fail(piece, "ends before the " + std::to_string(piece.record.size_bytes) +
                        " bytes its record gives");
        break;
      }
      offset_ += count;
      filled += count;
    }
    // What was read before a failure is handed out first; the failure comes with the next call.
    if (filled > 0) return static_cast<int64_t>(filled);
    // 0 means every piece has been read; -1 comes from every call after a failure.
    return failed_ ? -1 : 0;
  }

  bool failed() const { return failed_; }
  const std::string& problem() const { return problem_; }

 private:
  bool OpenPiece(const SetPiece& piece) {
    std::string error;
    // Mounting another diskette drops the cache's previous one, which is why the last piece's file
    // was closed before piece_ moved on.
    MountedDiskette* mounted = diskettes_.Mount(piece.diskette, error);
    if (mounted == nullptr) {
      Fail(piece, "cannot be read: " + error);
      return false;
    }
    const DriveStatus status = mounted->drive().Open({RecordStoredName(piece.record)},
                                                     platform::DosOpenMode::kRead, open_);
    if (!status.ok()) {
      open_.reset();
      Fail(piece, "cannot be read: " + DiskStatusText(status));
      return false;
    }
    return true;
  }
  void CloseOpen() {
    if (open_ != nullptr) open_->Close();
    open_.reset();
  }
  // The open file is closed first, and the problem names the piece's stored name and its image.
  void Fail(const SetPiece& piece, const std::string& what) {
    CloseOpen();
    failed_ = true;
    problem_ = "its piece " + Printable(RecordStoredName(piece.record)) + " on " +
               diskettes_.set().diskettes[piece.diskette].image + " " + what;
  }

  DisketteCache& diskettes_;
  const SetFile& file_;
  size_t piece_ = 0;
  uint32_t offset_ = 0;
  std::unique_ptr<platform::DriveFile> open_;
  bool failed_ = false;
  std::string problem_;
};

// The sink's answers kept, and the bytes counted.
class CountingSink final : public compress::ByteSink {
 public:
  explicit CountingSink(compress::ByteSink& sink) : sink_(sink) {}
  // Bytes are counted only when the sink answers kOk; once it refuses, failed stays set.
  int16_t Write(std::span<const uint8_t> data) override {
    const int16_t result = sink_.Write(data);
    if (result == codec_result::kOk) {
      bytes_ += data.size();
    } else {
      failed_ = true;
    }
    return result;
  }
  uint64_t bytes() const { return bytes_; }
  bool failed() const { return failed_; }

 private:
  compress::ByteSink& sink_;
  uint64_t bytes_ = 0;
  bool failed_ = false;
};

// A compressed file may expand to no more than its header gives: a damaged or made-up code
// stream could otherwise fill the disk it is extracted to.
class BoundedSink final : public compress::ByteSink {
 public:
  BoundedSink(compress::ByteSink& sink, uint64_t limit_bytes)
      : sink_(sink), limit_bytes_(limit_bytes) {}
  int16_t Write(std::span<const uint8_t> data) override {
    // Within the limit, data pass straight through. Past it, only the room left is written, and
    // kInsufficientDiskSpace stops the decoder. With limit 100, written 90 and 25 new bytes, 10
    // are written and later writes pass on nothing.
    if (written_ + data.size() <= limit_bytes_) {
      written_ += data.size();
      return sink_.Write(data);
    }
    over_ = true;
    const size_t room = static_cast<size_t>(limit_bytes_ - written_);
    if (room > 0) sink_.Write(data.first(room));
    written_ = limit_bytes_;
    return codec_result::kInsufficientDiskSpace;
  }
  bool over() const { return over_; }

 private:
  compress::ByteSink& sink_;
  uint64_t limit_bytes_;
  uint64_t written_ = 0;
  bool over_ = false;
};

void CopyStored(PieceSource& source, CountingSink& sink) {
  std::vector<uint8_t> buffer(compress::kStreamBufferBytes);
  for (;;) {
    const int64_t got = source.Read(buffer);
    // The copy ends at the end of the pieces, when the source fails, or when the sink refuses.
    if (got <= 0) return;
    if (sink.Write(std::span(buffer).first(static_cast<size_t>(got))) != codec_result::kOk) return;
  }
}

// The header first, then the code stream expanded; the first thing found wrong is the problem.
std::string Expand(PieceSource& source, CountingSink& sink, const SetFile& file,
                   FileOutcome& outcome) {
  std::vector<uint8_t> header_bytes(compress::kHeaderBytes);
  size_t got = 0;
  // Read may return fewer bytes than asked for, so the header is gathered over several calls.
  while (got < header_bytes.size()) {
    const int64_t n = source.Read(std::span(header_bytes).subspan(got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (source.failed()) return source.problem();
  if (got < compress::kHeaderBytes) return "it is too short for a compressed file's header";
  const compress::CompressedFile header = compress::DecodeHeader(
      std::span<const uint8_t>(header_bytes).first<compress::kHeaderBytes>());
  if (!compress::HasValidSignature(header)) {
    return "its compressed file's header is damaged (signature or format bytes)";
  }
  // Once the signature is good, the header's time and attributes replace those taken from the
  // record.
  outcome.time_stamp = header.packed_time;
  outcome.attributes = static_cast<uint8_t>(header.attributes & kFileAttributes);
  std::string problem;
  // The code bytes plus the header must equal what the pieces hold: a header giving 1000 bytes of
  // code needs stored_bytes of 1000 plus kHeaderBytes.
  if (uint64_t{header.compressed_size} + compress::kHeaderBytes != file.stored_bytes) {
    // Expanded all the same, for what a partial copy can keep.
    problem = "its compressed file is incomplete: the header gives " +
              std::to_string(header.compressed_size) + " bytes of code, the pieces hold " +
              std::to_string(file.stored_bytes - compress::kHeaderBytes);
  }
  auto dictionary = std::make_unique<compress::DictionaryStorage>();
  compress::CodecResult result;
  BoundedSink bounded(sink, header.uncompressed_size);
  const int16_t code = compress::DecodeStream(source, bounded, dictionary->span(), result);
  // The problems are tried in a fixed order: a size mismatch, a failed piece, the expansion cap,
  // the sink, the decoder code, the CRC, then the count.
  if (!problem.empty()) return problem;
  if (source.failed()) return source.problem();
  if (bounded.over()) {
    return "it expands to more than the " + std::to_string(header.uncompressed_size) +
           " bytes its header gives";
  }
  // An empty problem keeps a refusing sink from being blamed on the set; ReadSetFile reports it as
  // sink_failed.
  if (sink.failed()) return "";
  if (code != codec_result::kOk) {
    return "its compressed data are damaged: the code stream breaks off or holds an impossible "
           "code";
  }
  if (result.crc != header.crc) {
    return "CRC error: its expanded data do not give the CRC of its header";
  }
  if (result.count != header.uncompressed_size) {
    return "it expands to " + std::to_string(result.count) + " bytes, its header gives " +
           std::to_string(header.uncompressed_size);
  }
  return "";
}

}  // namespace

FileOutcome ReadSetFile(DisketteCache& diskettes, const SetFile& file, compress::ByteSink& sink) {
  FileOutcome outcome;
  // The record's time and attributes stand unless Expand takes those of a valid header.
  outcome.time_stamp = file.time_stamp;
  outcome.attributes = static_cast<uint8_t>(file.attributes & kFileAttributes);
  // Without its first part there is nothing a copy could begin with.
  if (file.pieces.empty() ||
      (file.pieces.front().record.flags & backup::record_flag::kContinued) != 0) {
    // Nothing is read, so bytes stays 0.
    outcome.problem = file.fault.empty() ? "its first part is not in the box" : file.fault;
    return outcome;
  }
  PieceSource source(diskettes, file);
  CountingSink counting(sink);
  if (file.compressed) {
    outcome.problem = Expand(source, counting, file, outcome);
  } else {
    CopyStored(source, counting);
    if (source.failed()) outcome.problem = source.problem();
  }
  outcome.bytes = counting.bytes();
  outcome.sink_failed = counting.failed();
  // The file's own fault is reported only when reading found nothing else wrong.
  if (outcome.problem.empty()) outcome.problem = file.fault;
  // whole needs both a clean read and a sink that accepted every byte.
  outcome.whole = outcome.problem.empty() && !outcome.sink_failed;
  return outcome;
}

std::vector<SetProblem> CheckOtherEntries(DisketteCache& diskettes, const BackupSet& set) {
  // Every diskette starts with the two TAVIKID names, which ReadDiskette has already read.
  std::vector<std::set<std::string>> read_elsewhere(set.diskettes.size(),
                                                    {"TAVIKID.DAT", "TAVIKID.IDX"});
  for (const SetFile& file : set.files) {
    // The pieces of a file with a fault are not added, so they are read here as other entries.
    if (!file.fault.empty()) continue;
    for (const SetPiece& piece : file.pieces) {
      read_elsewhere[piece.diskette].insert(RecordStoredName(piece.record));
    }
  }
  std::vector<SetProblem> problems;
  for (size_t i = 0; i < set.diskettes.size(); ++i) {
    const SetDiskette& d = set.diskettes[i];
    if (d.kind == DisketteKind::kUnreadable) continue;
    for (const platform::DriveEntry& entry : d.root) {
      if ((entry.attributes & platform::dos_attr::kDirectory) != 0 ||
          read_elsewhere[i].count(entry.name) != 0) {
        continue;
      }
      std::string error;
      // The cache keeps the diskette mounted across its entries. If the mount fails, one problem
      // is recorded and the rest of that diskette is skipped.
      MountedDiskette* mounted = diskettes.Mount(i, error);
      if (mounted == nullptr) {
        problems.push_back({d.image, error});
        break;
      }
      std::vector<uint8_t> bytes;
      // Each entry is read up to its directory size only to walk its FAT chain and sectors; the
      // bytes are discarded and only the status counts.
      const DriveStatus status = mounted->ReadRootFile(entry.name, entry.size_bytes, bytes);
      if (!status.ok()) {
        problems.push_back(
            {d.image, Printable(entry.name) + " cannot be read: " + DiskStatusText(status)});
      }
    }
  }
  return problems;
}

}  // namespace tavik::restore
