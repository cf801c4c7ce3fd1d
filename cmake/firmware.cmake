# The firmware build: sources compiled freestanding for the Microsoft x64
# target and linked by lld-link into PE32+ UEFI images. It runs beside the
# host build as custom commands, since one CMake tree has a single C++
# toolchain and that one belongs to the host programs.
#
#   zorvik_add_firmware_image(<target>
#     OUTPUT <name>.efi         relative to CMAKE_BINARY_DIR; <name>.map is written beside it
#     SOURCES <file>...         relative to the calling directory, inside the source tree
#     [PROFILE <name>]          board profile (hw/board_profiles/), default ZORVIK_BOARD_PROFILE
#     [SUBSYSTEM <name>]        lld-link subsystem, default EFI_BOOT_SERVICE_DRIVER
#     [ENTRY <symbol>])         entry point, default DriverImageEntry
#
# Every image joins the target `firmware`. The target's properties
# ZORVIK_IMAGE_FILE and ZORVIK_MAP_FILE name the image and its link map.
#
#   zorvik_add_firmware_module(<target>
#     IMAGE <image target>      a target of zorvik_add_firmware_image
#     FILE_GUID <guid>          name of the file in a firmware volume
#     VERSION <text>            version string of the version section and INF
#     BUILD_NUMBER <n>)         build number of the version section
#
# writes, beside the image, what a firmware build takes a prebuilt DXE driver
# in: <name>.depex (the dependency expression of driver/load_dependencies.h),
# <name>.ffs (the firmware file), <name>.fv (a firmware volume holding only
# that file) and <name>.inf (the binary module description). The module joins
# `firmware`; its properties ZORVIK_DEPEX_FILE, ZORVIK_FFS_FILE,
# ZORVIK_FV_FILE and ZORVIK_INF_FILE name the four files, and
# ZORVIK_FILE_GUID, ZORVIK_MODULE_VERSION and ZORVIK_MODULE_BUILD_NUMBER
# hold the settings they were written with.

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
  # Size over speed: the driver does its work once per boot. Link-time
  # optimisation lets the small helpers of one file inline into another.
  -Oz
  -flto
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
    set(Image_PROFILE "${ZORVIK_BOARD_PROFILE}")
  endif()
  zorvik_check_board_profile("${Image_PROFILE}")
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
  list(TRANSFORM ZORVIK_BUILD_SETTING_DEFINITIONS PREPEND "-D" OUTPUT_VARIABLE ZorvikBuildSettingOptions)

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
              ${ZorvikBuildSettingOptions}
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

# Host programs that write the module files. They compile the driver's own
# declarations, so the dependency expression comes from the list the driver
# is built with.
function(zorvik_add_module_tool Name Source)
  add_executable(${Name} "${CMAKE_SOURCE_DIR}/tools/${Source}")
  target_include_directories(${Name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_compile_options(${Name} PRIVATE -Wall -Wextra -Werror)
endfunction()
zorvik_add_module_tool(zorvik-depex depex_writer.cpp)
zorvik_add_module_tool(zorvik-ffs ffs_writer.cpp)
zorvik_add_module_tool(zorvik-fv fv_writer.cpp)
zorvik_add_module_tool(zorvik-module-inf module_inf_writer.cpp)
# The description records the build settings the image is compiled with.
target_link_libraries(zorvik-module-inf PRIVATE zorvik_build_settings)

function(zorvik_add_firmware_module Target)
  cmake_parse_arguments(PARSE_ARGV 1 Module "" "IMAGE;FILE_GUID;VERSION;BUILD_NUMBER" "")
  foreach(Required IMAGE FILE_GUID VERSION BUILD_NUMBER)
    if(NOT DEFINED Module_${Required} OR Module_${Required} STREQUAL "")
      message(FATAL_ERROR "zorvik_add_firmware_module(${Target}): ${Required} is required")
    endif()
  endforeach()
  set(HexDigit "[0-9A-Fa-f]")
  string(REPEAT "${HexDigit}" 4 Hex4)
  if(NOT Module_FILE_GUID MATCHES "^${Hex4}${Hex4}-${Hex4}-${Hex4}-${Hex4}-${Hex4}${Hex4}${Hex4}$")
    message(FATAL_ERROR "zorvik_add_firmware_module(${Target}): FILE_GUID ${Module_FILE_GUID} is not a GUID")
  endif()

  get_target_property(ImageFile ${Module_IMAGE} ZORVIK_IMAGE_FILE)
  get_filename_component(ImageDir "${ImageFile}" DIRECTORY)
  get_filename_component(ImageName "${ImageFile}" NAME)
  get_filename_component(ModuleName "${ImageFile}" NAME_WE)
  set(DepexFile "${ImageDir}/${ModuleName}.depex")
  set(FfsFile "${ImageDir}/${ModuleName}.ffs")
  set(FvFile "${ImageDir}/${ModuleName}.fv")
  set(InfFile "${ImageDir}/${ModuleName}.inf")

  add_custom_command(
    OUTPUT "${DepexFile}"
    COMMAND zorvik-depex "${DepexFile}"
    DEPENDS zorvik-depex
    COMMENT "Writing the dependency expression ${ModuleName}.depex"
    VERBATIM)
  add_custom_command(
    OUTPUT "${FfsFile}"
    COMMAND zorvik-ffs --file-guid "${Module_FILE_GUID}" --depex "${DepexFile}" --pe32 "${ImageFile}"
            --ui "${ModuleName}" --version "${Module_VERSION}" --build-number "${Module_BUILD_NUMBER}"
            --output "${FfsFile}"
    DEPENDS zorvik-ffs "${DepexFile}" "${ImageFile}"
    COMMENT "Packing the firmware file ${ModuleName}.ffs"
    VERBATIM)
  add_custom_command(
    OUTPUT "${FvFile}"
    COMMAND zorvik-fv --ffs "${FfsFile}" --output "${FvFile}"
    DEPENDS zorvik-fv "${FfsFile}"
    COMMENT "Placing the firmware file in the volume ${ModuleName}.fv"
    VERBATIM)
  add_custom_command(
    OUTPUT "${InfFile}"
    COMMAND zorvik-module-inf --file-guid "${Module_FILE_GUID}" --base-name "${ModuleName}"
            --version "${Module_VERSION}" --pe32 "${ImageName}" --depex "${ModuleName}.depex" --output "${InfFile}"
    DEPENDS zorvik-module-inf
    COMMENT "Writing the module description ${ModuleName}.inf"
    VERBATIM)

  add_custom_target(${Target} DEPENDS "${DepexFile}" "${FfsFile}" "${FvFile}" "${InfFile}")
  set_target_properties(${Target} PROPERTIES
    ZORVIK_DEPEX_FILE "${DepexFile}" ZORVIK_FFS_FILE "${FfsFile}" ZORVIK_FV_FILE "${FvFile}"
    ZORVIK_INF_FILE "${InfFile}"
    ZORVIK_FILE_GUID "${Module_FILE_GUID}" ZORVIK_MODULE_VERSION "${Module_VERSION}"
    ZORVIK_MODULE_BUILD_NUMBER "${Module_BUILD_NUMBER}")
  add_dependencies(firmware ${Target})
endfunction()

zorvik_add_firmware_image(zorvik_platform_dxe
  OUTPUT ZorvikPlatformDxe.efi
  SOURCES ${ZORVIK_DRIVER_SOURCES} core/debug_log_off.cpp core/freestanding_runtime.cpp hw/cpu_firmware.cpp)

# The file GUID names the driver in every firmware volume it is put in, and a
# vendor's flash description refers to it; it stays fixed from build to
# build. It is a packaging setting, not a board one: the driver never reads
# it, so changing it leaves the image's bytes alone.
set(ZORVIK_FILE_GUID "ECCF73E1-E710-4931-BD29-50DE6DFA2E79" CACHE STRING
    "Name GUID of ZorvikPlatformDxe's firmware file")
set(ZORVIK_MODULE_VERSION "1.0" CACHE STRING "Version string of the ZorvikPlatformDxe module")
set(ZORVIK_MODULE_BUILD_NUMBER "0" CACHE STRING "Build number in the version section of the firmware file")

zorvik_add_firmware_module(zorvik_platform_dxe_module
  IMAGE zorvik_platform_dxe
  FILE_GUID "${ZORVIK_FILE_GUID}"
  VERSION "${ZORVIK_MODULE_VERSION}"
  BUILD_NUMBER "${ZORVIK_MODULE_BUILD_NUMBER}")

# The debug image: the same sources with the debug back end of the log, which
# writes the driver's decisions to the board's debug UART. A board build puts
# it in the flash in place of the release image while a board is brought up.
# It is a file of its own, so it has a name of its own: whatever refers to the
# release file by its GUID never takes the debug one for it.
zorvik_add_firmware_image(zorvik_platform_dxe_debug
  OUTPUT ZorvikPlatformDxeDebug.efi
  SOURCES ${ZORVIK_DRIVER_SOURCES} ${ZORVIK_DEBUG_LOG_SOURCES} core/freestanding_runtime.cpp hw/cpu_firmware.cpp)

set(ZORVIK_DEBUG_FILE_GUID "C4A391B6-6AB3-433F-8DC8-751B86F05915" CACHE STRING
    "Name GUID of ZorvikPlatformDxeDebug's firmware file")
string(TOUPPER "${ZORVIK_FILE_GUID}" ZorvikReleaseFileGuid)
string(TOUPPER "${ZORVIK_DEBUG_FILE_GUID}" ZorvikDebugFileGuid)
if(ZorvikReleaseFileGuid STREQUAL ZorvikDebugFileGuid)
  message(FATAL_ERROR "ZORVIK_DEBUG_FILE_GUID equals ZORVIK_FILE_GUID: the debug image's firmware file needs a "
                      "name of its own, or a platform cannot tell which of the two its volume holds")
endif()

zorvik_add_firmware_module(zorvik_platform_dxe_debug_module
  IMAGE zorvik_platform_dxe_debug
  FILE_GUID "${ZORVIK_DEBUG_FILE_GUID}"
  VERSION "${ZORVIK_MODULE_VERSION}"
  BUILD_NUMBER "${ZORVIK_MODULE_BUILD_NUMBER}")
