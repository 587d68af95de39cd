# Turns an assembled binary into a C++ header holding its bytes.
#   cmake -DINPUT=<file.bin> -DOUTPUT=<file.h> -DNAME=<identifier> -DNAMESPACE=<ns>
#         [-DEXPECTED_BYTES=<n>] -DSOURCE=<name shown in the header> -P bin_to_header.cmake
# Fails, and leaves no header behind, when the binary's size is not the expected one.
foreach(var INPUT OUTPUT NAME NAMESPACE SOURCE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "bin_to_header.cmake: ${var} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
if(DEFINED EXPECTED_BYTES AND NOT size EQUAL EXPECTED_BYTES)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${SOURCE} assembles to ${size} bytes; it must be exactly ${EXPECTED_BYTES}")
endif()
if(size EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${SOURCE} assembles to nothing")
endif()

# Twelve bytes a line.
set(bytes "")
math(EXPR last "${size} - 1")
foreach(i RANGE ${last})
  math(EXPR at "${i} * 2")
  string(SUBSTRING "${hex}" ${at} 2 byte)
  math(EXPR column "${i} % 12")
  if(i GREATER 0 AND column EQUAL 0)
    string(APPEND bytes ",\n    ")
  elseif(i GREATER 0)
    string(APPEND bytes ", ")
  endif()
  string(APPEND bytes "0x${byte}")
endforeach()

set(text "// Generated at build time from ${SOURCE}; edit that file instead.\n")
string(APPEND text "#pragma once\n\n#include <array>\n#include <cstdint>\n\n")
string(APPEND text "namespace ${NAMESPACE} {\n\n")
string(APPEND text "inline constexpr std::array<uint8_t, ${size}> ${NAME}{\n    ${bytes}};\n\n")
string(APPEND text "}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}" "${text}")
