// tavik-apk: the codec of tavik on host files, through the same DOS services the program uses.
//
//   tavik-apk compress IN OUT     writes OUT, a compressed file of IN
//   tavik-apk decompress IN OUT   expands the compressed file IN into OUT
//   tavik-apk info FILE           prints the header of a compressed file
//
// The folder of IN is mounted as drive C: and, when it differs, the folder of OUT as drive D:.
// IN is named by the 8.3 name those services show for it (the upper-cased name when it is a
// valid 8.3 name, otherwise a stable alias such as LONG~K3F.TEX). So the header of a
// compressed host file holds that 8.3 name and the directory "C:\". The output is created
// under a temporary 8.3 name in its folder and renamed to OUT only on success; a failure
// leaves neither (the codec erases its output).
//
// Date, time and attributes go through the DOS services as well: the time is the host file's
// modification time as DOS local time, read-only is the owner's write permission, and hidden,
// system and archive are kept in the user.DOSATTRIB extended attribute. Decompressing sets
// all of them on the output from the header; the rename keeps them.
//
// Exit status 0 on success; otherwise the codec's message on stderr and status 1 (2 for a
// usage error).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "compress/codec.h"
#include "compress/compressed_file.h"
#include "platform/dos/host_dos.h"
#include "platform/dos/names.h"

namespace {

namespace fs = std::filesystem;
using namespace tavik;

int Usage() {
  std::fputs(
      "usage: tavik-apk compress IN OUT\n"
      "       tavik-apk decompress IN OUT\n"
      "       tavik-apk info FILE\n",
      stderr);
  return 2;
}

int Fail(int16_t code) {
  std::fprintf(stderr, "tavik-apk: %s\n", std::string(compress::CompressionErrorText(code)).c_str());
  return 1;
}

std::vector<std::string> HostNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The 8.3 name the DOS services show for a host file of that folder; "" when it has none.
std::string DosNameOf(const fs::path& folder, const std::string& host_name) {
  for (const auto& assigned : platform::AssignDosNames(HostNames(folder))) {
    if (assigned.host_name == host_name) return assigned.dos_name;
  }
  return "";
}

// A name for the output while it is being written, not yet used in its folder.
std::string TemporaryDosName(const fs::path& folder) {
  const std::vector<std::string> names = HostNames(folder);
  for (int i = 0; i < 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "TAVKA%03d.$$$", i);
    bool taken = false;
    for (const auto& assigned : platform::AssignDosNames(names)) taken |= assigned.dos_name == name;
    if (!taken) return name;
  }
  return "";
}

int Convert(bool compressing, const char* in_arg, const char* out_arg) {
  std::error_code error;
  const fs::path in = fs::absolute(in_arg, error);
  const fs::path out = fs::absolute(out_arg, error);
  if (!fs::is_regular_file(in, error)) return Fail(compress::codec_result::kErrorOpeningInput);
  if (fs::exists(out, error) && fs::equivalent(in, out, error)) {
    return Fail(compress::codec_result::kSameFiles);
  }
  const fs::path in_folder = in.parent_path();
  const fs::path out_folder = out.parent_path();
  if (!fs::is_directory(out_folder, error)) return Fail(compress::codec_result::kErrorOpeningOutput);
  const bool one_folder = fs::equivalent(in_folder, out_folder, error);

  platform::MachineConfig config;
  platform::AddDrive(config, platform::HostDriveMapping{'C', in_folder.string(), 0, ""});
  if (!one_folder) platform::AddDrive(config, platform::HostDriveMapping{'D', out_folder.string(), 0, ""});
  std::string message;
  auto dos = platform::MakeHostDos(config, message);
  if (!dos) {
    std::fprintf(stderr, "tavik-apk: %s\n", message.c_str());
    return 1;
  }

  const std::string in_name = DosNameOf(in_folder, in.filename().string());
  const std::string temporary = TemporaryDosName(out_folder);
  if (in_name.empty()) return Fail(compress::codec_result::kErrorOpeningInput);
  if (temporary.empty()) return Fail(compress::codec_result::kErrorOpeningOutput);
  const std::string dos_in = "C:\\" + in_name;
  const std::string dos_out = std::string(one_folder ? "C:\\" : "D:\\") + temporary;

  platform::HeapBudget heap;
  const int16_t result = compressing ? compress::CompressFile(*dos, heap, dos_in, dos_out)
                                     : compress::DecompressFile(*dos, heap, dos_in, dos_out);
  dos.reset();
  if (result != compress::codec_result::kOk) {
    // The codec erases its output, except when not even its header could be written.
    fs::remove(out_folder / temporary, error);
    return Fail(result);
  }
  fs::rename(out_folder / temporary, out, error);
  if (error) {
    std::fprintf(stderr, "tavik-apk: cannot rename the output to %s: %s\n", out.c_str(),
                 error.message().c_str());
    fs::remove(out_folder / temporary, error);
    return 1;
  }
  return 0;
}

std::string AttributeLetters(uint16_t attributes) {
  std::string letters;
  const char* names = "RHSVDA";
  for (int bit = 0; bit < 6; ++bit) letters += (attributes >> bit) & 1 ? names[bit] : '-';
  return letters;
}

int Info(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Fail(compress::codec_result::kErrorOpeningInput);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  if (bytes.size() < compress::kHeaderBytes) return Fail(compress::codec_result::kNotCompressedFile);
  const compress::CompressedFile h =
      compress::DecodeHeader(std::span<const uint8_t, compress::kHeaderBytes>(bytes.data(), compress::kHeaderBytes));
  const uint16_t time = static_cast<uint16_t>(h.packed_time);
  const uint16_t date = static_cast<uint16_t>(h.packed_time >> 16);
  std::printf("signature          %.4s%s\n", h.signature.data(),
              compress::HasValidSignature(h) ? "" : "  (not a compressed file of this format)");
  std::printf("format bytes       %u %u\n", h.format_byte1, h.format_byte2);
  std::printf("header size        %u\n", h.header_size);
  std::printf("uncompressed size  %u\n", h.uncompressed_size);
  std::printf("compressed size    %u%s\n", h.compressed_size,
              uint64_t{h.compressed_size} + compress::kHeaderBytes == bytes.size() ? ""
                                                                                : "  (file size differs: incomplete)");
  std::printf("attributes         0x%04X %s\n", h.attributes, AttributeLetters(h.attributes).c_str());
  std::printf("date and time      %02u/%02u/%04u %02u:%02u:%02u (0x%08X)\n", (date >> 5) & 15, date & 31,
              1980 + (date >> 9), time >> 11, (time >> 5) & 63, (time & 31) * 2, h.packed_time);
  std::printf("CRC-16             0x%04X\n", h.crc);
  std::printf("file name          %s\n", h.file_name.c_str());
  std::printf("directory          %s\n", h.directory.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "compress") return Convert(true, argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "decompress") return Convert(false, argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "info") return Info(argv[2]);
  return Usage();
}
