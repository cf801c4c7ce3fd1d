# The firmware build: sources compiled freestanding for the Microsoft x64
# target and linked by lld-link into PE32+ UEFI images. It runs beside the
# host build as custom commands, since one CMake tree has a single C++
# toolchain and that one belongs to the host programs.
#
#   zorvik_add_firmware_image(<target>
#     OUTPUT <name>.efi         relative to CMAKE_BINARY_DIR; <name>.map is written beside it
#     SOURCES <file>...         relative to the calling directory, inside the source tree
#     [PROFILE <header>]        board profile, default hw/board_profiles/notebook.h
#     [SUBSYSTEM <name>]        lld-link subsystem, default EFI_BOOT_SERVICE_DRIVER
#     [ENTRY <symbol>])         entry point, default DriverImageEntry
#
# Every image joins the target `firmware`. The target's properties
# ZORVIK_IMAGE_FILE and ZORVIK_MAP_FILE name the image and its link map.

# Script mode, run after each link: report what the image costs.
if(CMAKE_SCRIPT_MODE_FILE)
  file(SIZE "${ZORVIK_IMAGE_FILE}" ImageSize)
  get_filename_component(ImageName "${ZORVIK_IMAGE_FILE}" NAME)
  message(STATUS "${ImageName}: ${ImageSize} bytes")
  return()
endif()

# The clang that builds the host programs also builds the images when it is
# clang; lld-link comes from the same installation.
if(NOT ZORVIK_FIRMWARE_CXX AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(ZORVIK_FIRMWARE_CXX "${CMAKE_CXX_COMPILER}" CACHE FILEPATH "clang++ that compiles the firmware images")
endif()
find_program(ZORVIK_FIRMWARE_CXX NAMES clang++ REQUIRED DOC "clang++ that compiles the firmware images")
get_filename_component(ZorvikFirmwareCxxReal "${ZORVIK_FIRMWARE_CXX}" REALPATH)
get_filename_component(ZorvikFirmwareToolDir "${ZorvikFirmwareCxxReal}" DIRECTORY)
find_program(ZORVIK_LLD_LINK NAMES lld-link HINTS "${ZorvikFirmwareToolDir}" REQUIRED)

set(ZORVIK_FIRMWARE_COMPILE_OPTIONS
  --target=x86_64-unknown-windows
  -std=c++17
  # No hosted library: only the compiler's own freestanding headers.
  -ffreestanding
  -nostdlibinc
  -fno-exceptions
  -fno-rtti
  -fno-asynchronous-unwind-tables
  -fno-unwind-tables
  # Thread-safe statics would need the CRT's TLS-based guard routines.
  -fno-threadsafe-statics
  # The stack cookie lives in the CRT.
  -fno-stack-protector
  # Integer registers only: no x87, SSE or AVX state is touched, so nothing
  # depends on how the firmware left it or has to save it for us.
  -mgeneral-regs-only
  # Firmware interrupt handlers run on the stack in use: nothing below RSP
  # is safe.
  -mno-red-zone
  # Large frames are allocated without calling __chkstk.
  -mno-stack-arg-probe
  # Unreferenced functions and data are dropped by /OPT:REF.
  -ffunction-sections
  -fdata-sections
  # Size over speed: the driver does its work once per boot.
  -Os
  # Reproducible objects: no timestamp, and __FILE__ relative to the tree.
  -mno-incremental-linker-compatible
  "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/="
  -Wall
  -Wextra
  -Werror
  "-I${CMAKE_SOURCE_DIR}"
)

set(ZORVIK_FIRMWARE_LINK_OPTIONS
  /nologo
  /machine:x64
  /nodefaultlib
  # The loader may place the image anywhere, so base relocations are kept.
  /dynamicbase
  /fixed:no
  /highentropyva
  /nxcompat
  /tsaware:no
  /opt:ref
  /opt:icf
  # The header timestamp becomes a hash of the contents.
  /brepro
)

add_custom_target(firmware ALL)

function(zorvik_add_firmware_image Target)
  cmake_parse_arguments(PARSE_ARGV 1 Image "" "OUTPUT;PROFILE;SUBSYSTEM;ENTRY" "SOURCES")
  if(NOT Image_OUTPUT OR NOT Image_SOURCES)
    message(FATAL_ERROR "zorvik_add_firmware_image(${Target}): OUTPUT and SOURCES are required")
  endif()
  if(NOT Image_PROFILE)
    set(Image_PROFILE hw/board_profiles/notebook.h)
  endif()
  if(NOT Image_SUBSYSTEM)
    set(Image_SUBSYSTEM EFI_BOOT_SERVICE_DRIVER)
  endif()
  if(NOT Image_ENTRY)
    set(Image_ENTRY DriverImageEntry)
  endif()

  get_filename_component(ImageFile "${Image_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
  get_filename_component(ImageDir "${ImageFile}" DIRECTORY)
  get_filename_component(ImageStem "${ImageFile}" NAME_WE)
  set(MapFile "${ImageDir}/${ImageStem}.map")
  file(MAKE_DIRECTORY "${ImageDir}")
  set(ObjectDir "${CMAKE_BINARY_DIR}/firmware/${Target}")

  set(Objects)
  foreach(Source IN LISTS Image_SOURCES)
    get_filename_component(SourceFile "${Source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH SourceInTree "${CMAKE_SOURCE_DIR}" "${SourceFile}")
    if(SourceInTree MATCHES "^\\.\\./")
      message(FATAL_ERROR "zorvik_add_firmware_image(${Target}): ${Source} lies outside the source tree")
    endif()
    set(Object "${ObjectDir}/${SourceInTree}.obj")
    # Makefile generators do not create the directories of custom outputs.
    get_filename_component(ObjectSubdir "${Object}" DIRECTORY)
    file(MAKE_DIRECTORY "${ObjectSubdir}")
    add_custom_command(
      OUTPUT "${Object}"
      COMMAND "${ZORVIK_FIRMWARE_CXX}" ${ZORVIK_FIRMWARE_COMPILE_OPTIONS}
              "-DZORVIK_BOARD_PROFILE=\"${Image_PROFILE}\""
              -MD -MF "${Object}.d"
              -c "${SourceFile}" -o "${Object}"
      DEPENDS "${SourceFile}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
      DEPFILE "${Object}.d"
      COMMENT "Compiling firmware object ${SourceInTree} for ${Image_OUTPUT}"
      VERBATIM)
    list(APPEND Objects "${Object}")
  endforeach()

  add_custom_command(
    OUTPUT "${ImageFile}" "${MapFile}"
    COMMAND "${ZORVIK_LLD_LINK}" ${ZORVIK_FIRMWARE_LINK_OPTIONS}
            "/subsystem:${Image_SUBSYSTEM}"
            "/entry:${Image_ENTRY}"
            "/map:${MapFile}"
            "/out:${ImageFile}"
            ${Objects}
    COMMAND "${CMAKE_COMMAND}" "-DZORVIK_IMAGE_FILE=${ImageFile}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS ${Objects} "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Linking firmware image ${Image_OUTPUT}"
    VERBATIM)

  add_custom_target(${Target} DEPENDS "${ImageFile}")
  set_target_properties(${Target} PROPERTIES ZORVIK_IMAGE_FILE "${ImageFile}" ZORVIK_MAP_FILE "${MapFile}")
  add_dependencies(firmware ${Target})
endfunction()

zorvik_add_firmware_image(zorvik_platform_dxe
  OUTPUT ZorvikPlatformDxe.efi
  PROFILE hw/board_profiles/notebook.h
  SOURCES ${ZORVIK_DRIVER_SOURCES} core/freestanding_runtime.cpp hw/cpu_firmware.cpp)
