/*
 * Turns each codec result code into the message the compression screen shows. Success gives an
 * empty text, and every code not in the list gives one generic text.
 */
#include "compress/codec_result.h"

namespace tavik::compress {

std::string_view CompressionErrorText(int16_t result_code) {
  using namespace codec_result;
  switch (result_code) {
    case kOk: return "";
    case kInsufficientDiskSpace: return "Insufficient disk space for compression";
    case kErrorOpeningInput: return "Error opening input file";
    case kErrorOpeningOutput: return "Error opening output file";
    case kInsufficientMemory: return "Insufficient memory";
    case kAlreadyArchived: return "File is already an archived type";
    case kSameFiles: return "Input and output files are the same";
    case kNotCompressedFile: return "Input file is not an ULVO compressed file";
    case kIncomplete: return "Compressed file is incomplete";
    case kCrcError: return "CRC error on decompression";
    case kFatalDiskError: return "Fatal disk error during compression";
    // Positive values and any other unlisted code land here, so no failure can come back as the
    // empty success text.
    default: return "Unknown error";
  }
}

}  // namespace tavik::compress
