# The boot loader of the diskettes' boot sector is 8086 assembly, assembled at build time with
# nasm into a header that the diskette library compiles in. The diskette tests also get a tiny
# test system, booted from diskette images in a PC emulator.
find_program(NASM_EXECUTABLE nasm)
if(NOT NASM_EXECUTABLE OR NOT EXISTS "${NASM_EXECUTABLE}")
  message(FATAL_ERROR "nasm is needed to assemble the boot loader (apt-get install nasm)")
endif()

set(TAVIK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
get_filename_component(TAVIK_ROOT_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# tavik_nasm_header(<target> SOURCE <file.asm> HEADER <path under generated/> NAME <identifier>
#                   [BYTES <exact size>])
# Assembles SOURCE with `nasm -f bin` and turns the result into a header declaring
# `tavik::diskette::NAME`, a constexpr std::array of its bytes; the build fails when the binary
# is not exactly BYTES long. <target> is a custom target that produces the header.
function(tavik_nasm_header target)
  cmake_parse_arguments(ARG "" "SOURCE;HEADER;NAME;BYTES" "" ${ARGN})
  get_filename_component(base ${ARG_SOURCE} NAME_WE)
  set(binary ${CMAKE_BINARY_DIR}/nasm/${base}.bin)
  set(header ${TAVIK_GENERATED_DIR}/${ARG_HEADER})
  file(RELATIVE_PATH shown ${TAVIK_ROOT_DIR} ${ARG_SOURCE})
  set(size_check)
  if(ARG_BYTES)
    set(size_check -DEXPECTED_BYTES=${ARG_BYTES})
  endif()
  add_custom_command(
    OUTPUT ${binary}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/nasm
    COMMAND ${NASM_EXECUTABLE} -f bin -w+error -o ${binary} ${ARG_SOURCE}
    DEPENDS ${ARG_SOURCE}
    COMMENT "Assembling ${shown}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${binary} -DOUTPUT=${header} -DNAME=${ARG_NAME}
            -DNAMESPACE=tavik::diskette -DSOURCE=${shown} ${size_check}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/bin_to_header.cmake
    DEPENDS ${binary} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/bin_to_header.cmake
    COMMENT "Generating ${ARG_HEADER}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${header})
endfunction()

# The loader fills offsets 54..374 of the boot sector: exactly 321 bytes.
tavik_nasm_header(tavik_boot_loader_code
  SOURCE ${TAVIK_ROOT_DIR}/src/diskette/boot_loader.asm
  HEADER diskette/boot_loader_code.h
  NAME kBootLoaderCode
  BYTES 321)
if(TARGET tavik_diskette)
  add_dependencies(tavik_diskette tavik_boot_loader_code)
  target_include_directories(tavik_diskette PRIVATE ${TAVIK_GENERATED_DIR})
endif()

# The diskette tests are defined later (tests/); attach the test system to them once the whole
# tree is read.
function(tavik_attach_boot_test_system)
  if(NOT TARGET diskette_tests)
    return()
  endif()
  tavik_nasm_header(tavik_boot_test_system
    SOURCE ${TAVIK_ROOT_DIR}/tests/diskette/boot_test_system.asm
    HEADER diskette/boot_test_system_code.h
    NAME kBootTestSystem)
  add_dependencies(diskette_tests tavik_boot_test_system)
  target_include_directories(diskette_tests PRIVATE ${TAVIK_GENERATED_DIR})
endfunction()
cmake_language(DEFER CALL tavik_attach_boot_test_system)
