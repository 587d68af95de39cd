#include "compress/codec.h"

#include <memory>

#include <algorithm>
#include <vector>

namespace tavik::compress {
namespace {

using platform::DosHandle;
using platform::DosOpenMode;
using platform::DosSeekOrigin;
using platform::DosServices;
using platform::kNoHandle;
namespace result = codec_result;

constexpr size_t kExpandedNameMaxChars = 79;

char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ToUpper(x) == ToUpper(y); });
}

// DOS keeps 8 characters of a name and 3 of its extension and ignores the rest, so
// "REPORT.TXTX" opens REPORT.TXT; names are compared in that form.
std::string ShortName(std::string_view part) {
  const size_t dot = part.find('.');
  std::string name(part.substr(0, std::min<size_t>(dot, 8)));
  if (dot != std::string_view::npos) {
    name += '.';
    name += part.substr(dot + 1, 3);
  }
  return name;
}

// Compressing an archive again gains nothing, so these are refused by their extension as
// typed; the test is exact, so "DATA.zip" is compressed.
bool IsArchiveExtension(std::string_view name) {
  const size_t name_start = name.find_last_of("\\/:");
  const std::string_view base = name_start == std::string_view::npos ? name : name.substr(name_start + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = base.substr(dot);
  return extension == ".ZOO" || extension == ".ZIP" || extension == ".ARC";
}

// The file ends of the stream layer. A DOS error is fatal; a write that comes back short means
// the disk is full (the services may also say so with error 101).
class DosSource final : public ByteSource {
 public:
  DosSource(DosServices& dos, DosHandle handle) : dos_(dos), handle_(handle) {}
  int64_t Read(std::span<uint8_t> buffer) override {
    const uint32_t got = dos_.Read(handle_, buffer);
    if (dos_.TakeIoResult() != 0) return -1;
    return std::min<int64_t>(got, static_cast<int64_t>(buffer.size()));
  }

 private:
  DosServices& dos_;
  DosHandle handle_;
};

class DosSink final : public ByteSink {
 public:
  DosSink(DosServices& dos, DosHandle handle) : dos_(dos), handle_(handle) {}
  int16_t Write(std::span<const uint8_t> data) override { return WriteAll(dos_, handle_, data); }

  static int16_t WriteAll(DosServices& dos, DosHandle handle, std::span<const uint8_t> data) {
    const uint32_t written = dos.Write(handle, data);
    const uint16_t error = dos.TakeIoResult();
    if (error == platform::dos_error::kDiskFull) return result::kInsufficientDiskSpace;
    if (error != 0) return result::kFatalDiskError;
    return written < data.size() ? result::kInsufficientDiskSpace : result::kOk;
  }

 private:
  DosServices& dos_;
  DosHandle handle_;
};

// The output of a decompression stops at the size its header gives: a damaged or made-up code
// stream could otherwise fill the disk it is expanded onto. Going past it counts as damage.
class HeaderBoundSink final : public ByteSink {
 public:
  HeaderBoundSink(ByteSink& sink, uint64_t limit_bytes) : sink_(sink), limit_bytes_(limit_bytes) {}
  int16_t Write(std::span<const uint8_t> data) override {
    if (data.size() > limit_bytes_ - written_) {
      over_ = true;
      return result::kCrcError;
    }
    written_ += data.size();
    return sink_.Write(data);
  }
  bool over() const { return over_; }

 private:
  ByteSink& sink_;
  uint64_t limit_bytes_;
  uint64_t written_ = 0;
  bool over_ = false;
};

// The two files of one codec call. Clean-up closes what is still open and erases the output,
// ignoring errors: it runs only after the first failure has been recorded.
struct OpenFiles {
  DosServices& dos;
  DosHandle input = kNoHandle;
  DosHandle output = kNoHandle;

  void CloseInput() {
    if (input != kNoHandle) dos.Close(input);
    input = kNoHandle;
  }
  void CloseOutput() {
    if (output != kNoHandle) dos.Close(output);
    output = kNoHandle;
  }
  void Abandon(std::string_view output_name) {
    CloseInput();
    CloseOutput();
    dos.TakeIoResult();
    dos.Erase(output_name);
    dos.TakeIoResult();
  }
  void CloseAllQuietly() {
    CloseInput();
    CloseOutput();
    dos.TakeIoResult();
  }
};

// The dictionary of one call. The heap budget is charged what the program reserves for it (the
// encoder's 40975 and the decoder's 24591 bytes, after the 41975-byte test), so that every
// memory limit falls where it always did. Both directions work in their thread's own tables
// (lzw_dictionary.h, lzw_decoder.cpp); the block taken here is what they require to be handed.
class DictionaryReservation {
 public:
  DictionaryReservation(platform::HeapBudget& heap, uint32_t reservation_bytes) : heap_(heap) {
    if (heap.LargestFreeBlock() < kMemoryThresholdBytes || !heap.Reserve(reservation_bytes)) return;
    reserved_bytes_ = reservation_bytes;
    storage_ = std::make_unique<DictionaryStorage>();
  }
  ~DictionaryReservation() { heap_.Release(reserved_bytes_); }
  DictionaryReservation(const DictionaryReservation&) = delete;
  DictionaryReservation& operator=(const DictionaryReservation&) = delete;

  bool ok() const { return storage_ != nullptr; }
  std::span<uint8_t> span() { return storage_->span(); }

 private:
  platform::HeapBudget& heap_;
  uint32_t reserved_bytes_ = 0;
  std::unique_ptr<DictionaryStorage> storage_;
};

// Keeps the first failure of a sequence of steps that all run.
void Note(int16_t& outcome, bool failed, int16_t code = result::kFatalDiskError) {
  if (failed && outcome == result::kOk) outcome = code;
}

}  // namespace

std::string ExpandFileName(DosServices& dos, std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '/', '\\');
  char drive = 0;
  std::string_view rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = ToUpper(rest[0]);
    rest.remove_prefix(2);
  } else {
    drive = ToUpper(dos.CurrentDrive());
    dos.TakeIoResult();
  }

  std::vector<std::string> parts;
  auto add_parts = [&parts](std::string_view text) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\\', start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view part = text.substr(start, end - start);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(ShortName(part));
      }
      start = end + 1;
    }
  };
  if (rest.empty() || rest.front() != '\\') {
    // Relative: against the drive's current directory, "C:\DATA" (an unknown drive: its root).
    std::string current = dos.CurrentDirectory(drive);
    if (dos.TakeIoResult() != 0) current.clear();
    if (current.size() >= 2 && current[1] == ':') current.erase(0, 2);
    add_parts(current);
  }
  add_parts(rest);

  std::string full{drive, ':', '\\'};
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) full += '\\';
    full += parts[i];
  }
  std::transform(full.begin(), full.end(), full.begin(), ToUpper);
  return full;
}

void SplitExpandedName(std::string_view expanded, std::string& file_name, std::string& directory) {
  expanded = expanded.substr(0, kExpandedNameMaxChars);
  const size_t slash = expanded.rfind('\\');
  const size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
  directory = std::string(expanded.substr(0, std::min<size_t>(name_at, kDirectoryMaxChars)));
  file_name = std::string(expanded.substr(name_at, kFileNameMaxChars));
}

int16_t EncodeStream(DosServices& dos, DosHandle input, DosHandle output, uint32_t start_offset,
                     std::span<uint8_t> dictionary, CodecResult& codec_result) {
  codec_result = {};
  dos.Seek(output, static_cast<int32_t>(start_offset), DosSeekOrigin::kStart);
  if (dos.TakeIoResult() != 0) return result::kFatalDiskError;
  DosSource source(dos, input);
  DosSink sink(dos, output);
  return EncodeStream(source, sink, dictionary, codec_result);
}

int16_t DecodeStream(DosServices& dos, DosHandle input, DosHandle output, uint32_t start_offset,
                     std::span<uint8_t> dictionary, CodecResult& codec_result) {
  codec_result = {};
  dos.Seek(input, static_cast<int32_t>(start_offset), DosSeekOrigin::kStart);
  if (dos.TakeIoResult() != 0) return result::kFatalDiskError;
  DosSource source(dos, input);
  DosSink sink(dos, output);
  return DecodeStream(source, sink, dictionary, codec_result);
}

int16_t CompressFile(DosServices& dos, platform::HeapBudget& heap, std::string_view input_name,
                     std::string_view output_name) {
  if (IsArchiveExtension(input_name)) return result::kAlreadyArchived;
  const std::string input_full = ExpandFileName(dos, input_name);
  if (SameNameIgnoringCase(input_full, ExpandFileName(dos, output_name))) return result::kSameFiles;

  OpenFiles files{dos};
  files.input = dos.Open(input_name, DosOpenMode::kRead);
  if (dos.TakeIoResult() != 0 || files.input == kNoHandle) {
    files.input = kNoHandle;
    return result::kErrorOpeningInput;
  }
  files.output = dos.Create(output_name, 0);
  if (dos.TakeIoResult() != 0 || files.output == kNoHandle) {
    files.output = kNoHandle;
    files.CloseAllQuietly();
    return result::kErrorOpeningOutput;
  }
  // The header is written last, when its sizes and CRC are known; a zeroed placeholder holds
  // its place. If even that cannot be written the (empty) output is left as it is.
  const HeaderBytes placeholder{};
  if (DosSink::WriteAll(dos, files.output, placeholder) != result::kOk) {
    files.CloseAllQuietly();
    return result::kErrorOpeningOutput;
  }

  int16_t outcome = result::kOk;
  CodecResult stream;
  {
    DictionaryReservation dictionary(heap, kEncoderReservationBytes);
    if (!dictionary.ok()) {
      files.Abandon(output_name);
      return result::kInsufficientMemory;
    }
    outcome = EncodeStream(dos, files.input, files.output, kHeaderBytes, dictionary.span(), stream);
  }

  if (outcome == result::kOk) {
    CompressedFile header;
    header.uncompressed_size = dos.Seek(files.input, 0, DosSeekOrigin::kEnd);
    Note(outcome, dos.TakeIoResult() != 0);
    header.compressed_size = stream.count;
    header.crc = stream.crc;
    header.packed_time = dos.GetFileTime(files.input);
    Note(outcome, dos.TakeIoResult() != 0);
    files.CloseInput();
    Note(outcome, dos.TakeIoResult() != 0);
    header.attributes = dos.GetAttributes(input_name);
    Note(outcome, dos.TakeIoResult() != 0);
    SplitExpandedName(input_full, header.file_name, header.directory);
    dos.Seek(files.output, 0, DosSeekOrigin::kStart);
    Note(outcome, dos.TakeIoResult() != 0);
    const int16_t written = DosSink::WriteAll(dos, files.output, EncodeHeader(header));
    Note(outcome, written != result::kOk, written);
    files.CloseOutput();
    Note(outcome, dos.TakeIoResult() != 0);
  }
  if (outcome != result::kOk) files.Abandon(output_name);
  return outcome;
}

int16_t DecompressFile(DosServices& dos, platform::HeapBudget& heap, std::string_view input_name,
                       std::string_view output_name) {
  if (SameNameIgnoringCase(ExpandFileName(dos, input_name), ExpandFileName(dos, output_name))) {
    return result::kSameFiles;
  }
  OpenFiles files{dos};
  // Read-only: decompressing only reads the input, which may well be read-only itself or sit
  // on a write-protected diskette.
  files.input = dos.Open(input_name, DosOpenMode::kRead);
  if (dos.TakeIoResult() != 0 || files.input == kNoHandle) {
    files.input = kNoHandle;
    return result::kErrorOpeningInput;
  }

  HeaderBytes header_bytes{};
  const uint32_t got = dos.Read(files.input, header_bytes);
  if (dos.TakeIoResult() != 0) {
    files.CloseAllQuietly();
    return result::kFatalDiskError;
  }
  const CompressedFile header = DecodeHeader(header_bytes);
  if (got < kHeaderBytes || !HasValidSignature(header)) {
    files.CloseAllQuietly();
    return result::kNotCompressedFile;
  }
  const uint32_t file_size = dos.Seek(files.input, 0, DosSeekOrigin::kEnd);
  if (dos.TakeIoResult() != 0) {
    files.CloseAllQuietly();
    return result::kFatalDiskError;
  }
  // A file split across diskettes is short until its last piece has been appended.
  if (uint64_t{file_size} != uint64_t{header.compressed_size} + kHeaderBytes) {
    files.CloseAllQuietly();
    return result::kIncomplete;
  }
  dos.Seek(files.input, 0, DosSeekOrigin::kStart);
  if (dos.TakeIoResult() != 0) {
    files.CloseAllQuietly();
    return result::kErrorOpeningInput;
  }
  files.output = dos.Create(output_name, 0);
  if (dos.TakeIoResult() != 0 || files.output == kNoHandle) {
    files.output = kNoHandle;
    files.CloseAllQuietly();
    return result::kErrorOpeningOutput;
  }

  int16_t outcome = result::kOk;
  CodecResult stream;
  {
    DictionaryReservation dictionary(heap, kDecoderReservationBytes);
    if (!dictionary.ok()) {
      files.Abandon(output_name);
      return result::kInsufficientMemory;
    }
    stream = {};
    dos.Seek(files.input, static_cast<int32_t>(kHeaderBytes), DosSeekOrigin::kStart);
    if (dos.TakeIoResult() != 0) {
      outcome = result::kFatalDiskError;
    } else {
      DosSource source(dos, files.input);
      DosSink sink(dos, files.output);
      HeaderBoundSink bounded(sink, header.uncompressed_size);
      outcome = DecodeStream(source, bounded, dictionary.span(), stream);
      if (bounded.over()) outcome = result::kCrcError;
    }
  }
  if (outcome == result::kOk && stream.crc != header.crc) outcome = result::kCrcError;

  if (outcome == result::kOk) {
    dos.SetFileTime(files.output, header.packed_time);
    Note(outcome, dos.TakeIoResult() != 0);
    files.CloseOutput();
    Note(outcome, dos.TakeIoResult() != 0);
    dos.SetAttributes(output_name, static_cast<uint8_t>(header.attributes));
    Note(outcome, dos.TakeIoResult() != 0);
  }
  if (outcome != result::kOk) files.Abandon(output_name);
  files.CloseAllQuietly();
  return outcome;
}

}  // namespace tavik::compress
