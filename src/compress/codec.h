// The codec's file layer: one file in, one file out, through the DOS services, with the
// dictionary reserved from the heap budget for the length of one call.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "compress/codec_result.h"
#include "compress/compressed_file.h"
#include "compress/lzw_stream.h"
#include "platform/dos.h"
#include "platform/heap.h"

namespace tavik::compress {

// The largest free heap block must reach this before either direction reserves its dictionary.
inline constexpr uint32_t kMemoryThresholdBytes = 41975;
// What each direction reserves from the heap budget for its dictionary, per call.
inline constexpr uint32_t kEncoderReservationBytes = 40975;
inline constexpr uint32_t kDecoderReservationBytes = 24591;

// `CompressFile`: writes a compressed file of input_name to output_name. On any failure after
// the output was created it is erased, except when the header placeholder cannot be written
// (the empty output then stays).
int16_t CompressFile(platform::DosServices& dos, platform::HeapBudget& heap,
                     std::string_view input_name, std::string_view output_name);

// `DecompressFile`: expands a compressed file; the output gets the date, time and attributes
// kept in the header. On any failure after the output was created it is erased.
int16_t DecompressFile(platform::DosServices& dos, platform::HeapBudget& heap,
                       std::string_view input_name, std::string_view output_name);

// `EncodeStream` and `DecodeStream` on two open files: the encoder writes its code stream from
// start_offset of the output on and reads the input from where it stands; the decoder reads
// the input from start_offset on and writes the output from where it stands.
int16_t EncodeStream(platform::DosServices& dos, platform::DosHandle input,
                     platform::DosHandle output, uint32_t start_offset,
                     std::span<uint8_t> dictionary, CodecResult& result);
int16_t DecodeStream(platform::DosServices& dos, platform::DosHandle input,
                     platform::DosHandle output, uint32_t start_offset,
                     std::span<uint8_t> dictionary, CodecResult& result);

// A DOS path made absolute ("C:\DIR\NAME.EXT", upper case) against the current drive and the
// drive's current directory, with "." and ".." resolved. '/' counts as '\'.
std::string ExpandFileName(platform::DosServices& dos, std::string_view name);

// Name and directory as the header keeps them: the expanded name cut to 79 characters, then
// split after its last backslash, the name cut to 12 and the directory to 67 characters.
void SplitExpandedName(std::string_view expanded, std::string& file_name, std::string& directory);

}  // namespace tavik::compress
