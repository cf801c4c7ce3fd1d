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
#     [ENTRY <symbol>]          entry point, default DriverImageEntry
#     [SYMBOLS]                 also write <name>.pdb, named by a CodeView entry in the image
#     [DETACHED_SYMBOLS]        also write <name>.pdb, but leave the image without a CodeView entry
#     [DEFINITIONS <NAME=value>...])  compile definitions of this image's sources
#
# DETACHED_SYMBOLS keeps the image byte for byte what it is without symbols:
# the PDB comes from a second link of the same objects with a CodeView entry,
# and zorvik-pdb-section-headers gives it the image's own section headers.
#
# Every image joins the target `firmware`. The target's properties
# ZORVIK_IMAGE_FILE, ZORVIK_MAP_FILE and, with SYMBOLS, ZORVIK_PDB_FILE name
# the image, its link map and its symbols.
#
#   zorvik_add_firmware_module(<target>
#     IMAGE <image target>        the RELEASE binary, a target of zorvik_add_firmware_image
#     DEBUG_IMAGE <image target>  the DEBUG binary of the same module, linked with SYMBOLS
#     FILE_GUID <guid>            name of the file in a firmware volume, both targets alike
#     VERSION <text>              version string of the version section and INF
#     BUILD_NUMBER <n>)           build number of the version section
#
# writes, beside each image, what a firmware build takes a prebuilt DXE driver
# in: <name>.depex (the dependency expression of driver/load_dependencies.h),
# <name>.ffs (the firmware file), <name>.fv (a firmware volume holding only
# that file), and beside the release image the one module description
# <name>.inf, whose binaries are both images' files selected by the build
# target, with the package declaration ZorvikPkg.dec it names its interfaces
# from. Both firmware files carry the module's name and file GUID. The module
# joins `firmware`; its properties ZORVIK_DEPEX_FILE, ZORVIK_FFS_FILE,
# ZORVIK_FV_FILE (the release image's), ZORVIK_DEBUG_DEPEX_FILE,
# ZORVIK_DEBUG_FFS_FILE, ZORVIK_DEBUG_FV_FILE, ZORVIK_INF_FILE and
# ZORVIK_DEC_FILE name the files, and ZORVIK_FILE_GUID, ZORVIK_MODULE_VERSION
# and ZORVIK_MODULE_BUILD_NUMBER hold the settings they were written with.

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

# Symbols: CodeView debug information in the objects and a PDB beside the
# image. The compiler runs in the source tree on paths relative to it and
# records "." as its directory, and the linker runs beside the image on
# relative paths and makes the sources' paths absolute under a fixed root, so
# that neither the place of the tree nor that of the build reaches the PDB:
# two builds give the same bytes. The image's CodeView entry names the PDB
# by its file name alone.
set(ZORVIK_FIRMWARE_SYMBOL_COMPILE_OPTIONS -g -gcodeview -fdebug-compilation-dir=.)
set(ZORVIK_FIRMWARE_PDB_SOURCE_ROOT "/ZorvikPlatformDxe")

function(zorvik_add_firmware_image Target)
  cmake_parse_arguments(PARSE_ARGV 1 Image "SYMBOLS;DETACHED_SYMBOLS" "OUTPUT;PROFILE;SUBSYSTEM;ENTRY"
                        "SOURCES;DEFINITIONS")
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
  get_filename_component(ImageName "${ImageFile}" NAME)
  get_filename_component(ImageStem "${ImageFile}" NAME_WE)
  set(MapFile "${ImageDir}/${ImageStem}.map")
  set(PdbFile "${ImageDir}/${ImageStem}.pdb")
  file(MAKE_DIRECTORY "${ImageDir}")
  set(ObjectDir "${CMAKE_BINARY_DIR}/firmware/${Target}")
  list(TRANSFORM ZORVIK_BUILD_SETTING_DEFINITIONS PREPEND "-D" OUTPUT_VARIABLE ZorvikBuildSettingOptions)
  list(TRANSFORM Image_DEFINITIONS PREPEND "-D" OUTPUT_VARIABLE ZorvikImageOptions)
  set(SymbolCompileOptions)
  set(SymbolLinkOptions)
  set(SymbolOutputs)
  set(PdbLinkOptions /debug "/pdb:${ImageStem}.pdb" "/pdbaltpath:%_PDB%"
                     "/pdbsourcepath:${ZORVIK_FIRMWARE_PDB_SOURCE_ROOT}")
  if(Image_SYMBOLS OR Image_DETACHED_SYMBOLS)
    set(SymbolCompileOptions ${ZORVIK_FIRMWARE_SYMBOL_COMPILE_OPTIONS})
  endif()
  if(Image_SYMBOLS)
    set(SymbolLinkOptions ${PdbLinkOptions})
    set(SymbolOutputs "${PdbFile}")
  endif()

  set(Objects)
  set(ObjectsBesideImage)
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
      COMMAND "${ZORVIK_FIRMWARE_CXX}" ${ZORVIK_FIRMWARE_COMPILE_OPTIONS} ${SymbolCompileOptions}
              "-DZORVIK_BOARD_PROFILE=\"${Image_PROFILE}\""
              ${ZorvikBuildSettingOptions}
              ${ZorvikImageOptions}
              -MD -MF "${Object}.d"
              -c "${SourceInTree}" -o "${Object}"
      # The dependency file names the source as it was given; the build
      # looks for it from its own directory.
      COMMAND sed -i -E "s#(^|[[:space:]])${SourceInTree}([[:space:]]|$)#\\1${SourceFile}\\2#" "${Object}.d"
      WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
      DEPENDS "${SourceFile}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
      DEPFILE "${Object}.d"
      COMMENT "Compiling firmware object ${SourceInTree} for ${Image_OUTPUT}"
      VERBATIM)
    list(APPEND Objects "${Object}")
    file(RELATIVE_PATH ObjectBesideImage "${ImageDir}" "${Object}")
    list(APPEND ObjectsBesideImage "${ObjectBesideImage}")
  endforeach()

  add_custom_command(
    OUTPUT "${ImageFile}" "${MapFile}" ${SymbolOutputs}
    COMMAND "${ZORVIK_LLD_LINK}" ${ZORVIK_FIRMWARE_LINK_OPTIONS}
            "/subsystem:${Image_SUBSYSTEM}"
            "/entry:${Image_ENTRY}"
            "/map:${ImageStem}.map"
            ${SymbolLinkOptions}
            "/out:${ImageName}"
            ${ObjectsBesideImage}
    COMMAND "${CMAKE_COMMAND}" "-DZORVIK_IMAGE_FILE=${ImageFile}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    WORKING_DIRECTORY "${ImageDir}"
    DEPENDS ${Objects} "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Linking firmware image ${Image_OUTPUT}"
    VERBATIM)

  if(Image_DETACHED_SYMBOLS)
    # The twin links in a directory of its own under the image's name, so
    # that the PDB names the same files as one linked beside the image.
    set(TwinDir "${ObjectDir}/twin")
    file(MAKE_DIRECTORY "${TwinDir}")
    set(TwinObjects)
    foreach(Object IN LISTS Objects)
      file(RELATIVE_PATH TwinObject "${TwinDir}" "${Object}")
      list(APPEND TwinObjects "${TwinObject}")
    endforeach()
    add_custom_command(
      OUTPUT "${PdbFile}" "${TwinDir}/${ImageStem}.map"
      COMMAND "${ZORVIK_LLD_LINK}" ${ZORVIK_FIRMWARE_LINK_OPTIONS}
              "/subsystem:${Image_SUBSYSTEM}"
              "/entry:${Image_ENTRY}"
              "/map:${ImageStem}.map"
              ${PdbLinkOptions}
              "/out:${ImageName}"
              ${TwinObjects}
      COMMAND zorvik-pdb-section-headers --pdb "${TwinDir}/${ImageStem}.pdb" --image "${ImageFile}"
              --output "${PdbFile}"
      WORKING_DIRECTORY "${TwinDir}"
      DEPENDS ${Objects} "${ImageFile}" zorvik-pdb-section-headers "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
      COMMENT "Writing the symbols of firmware image ${Image_OUTPUT}"
      VERBATIM)
    set(SymbolOutputs "${PdbFile}")
  endif()

  add_custom_target(${Target} DEPENDS "${ImageFile}" ${SymbolOutputs})
  set_target_properties(${Target} PROPERTIES ZORVIK_IMAGE_FILE "${ImageFile}" ZORVIK_MAP_FILE "${MapFile}")
  if(SymbolOutputs)
    set_target_properties(${Target} PROPERTIES ZORVIK_PDB_FILE "${PdbFile}")
  endif()
  if(Image_DETACHED_SYMBOLS)
    set_target_properties(${Target} PROPERTIES ZORVIK_TWIN_MAP_FILE "${TwinDir}/${ImageStem}.map")
  endif()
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
zorvik_add_module_tool(zorvik-pdb-section-headers pdb_section_headers.cpp)
# The description records the build settings the image is compiled with.
target_link_libraries(zorvik-module-inf PRIVATE zorvik_build_settings)

# Where a platform workspace keeps the module: the directory that the module
# description, the package declaration and the binaries are copied into. The
# description names the declaration by its place there.
set(ZORVIK_WORKSPACE_DIR "Zorvik/ZorvikPlatformDxe" CACHE STRING
    "Directory of the platform workspace that holds ZorvikPlatformDxe's module files")

# Packs one image into a firmware file (type DXE driver: dependency
# expression, PE32, user interface and version sections) and a volume that
# holds only it, beside the image. Sets <Prefix>_DEPEX, <Prefix>_FFS and
# <Prefix>_FV in the caller. DEPEX_PROTOCOLS: the protocols the image waits
# for, where they are not the driver's (driver/load_dependencies.h).
function(zorvik_pack_firmware_file Prefix)
  cmake_parse_arguments(PARSE_ARGV 1 Pack "" "IMAGE_FILE;FILE_GUID;UI;VERSION;BUILD_NUMBER" "DEPEX_PROTOCOLS")
  get_filename_component(ImageDir "${Pack_IMAGE_FILE}" DIRECTORY)
  get_filename_component(ImageStem "${Pack_IMAGE_FILE}" NAME_WE)
  set(DepexFile "${ImageDir}/${ImageStem}.depex")
  set(FfsFile "${ImageDir}/${ImageStem}.ffs")
  set(FvFile "${ImageDir}/${ImageStem}.fv")
  add_custom_command(
    OUTPUT "${DepexFile}"
    COMMAND zorvik-depex "${DepexFile}" ${Pack_DEPEX_PROTOCOLS}
    DEPENDS zorvik-depex
    COMMENT "Writing the dependency expression ${ImageStem}.depex"
    VERBATIM)
  add_custom_command(
    OUTPUT "${FfsFile}"
    COMMAND zorvik-ffs --file-guid "${Pack_FILE_GUID}" --depex "${DepexFile}" --pe32 "${Pack_IMAGE_FILE}"
            --ui "${Pack_UI}" --version "${Pack_VERSION}" --build-number "${Pack_BUILD_NUMBER}"
            --output "${FfsFile}"
    DEPENDS zorvik-ffs "${DepexFile}" "${Pack_IMAGE_FILE}"
    COMMENT "Packing the firmware file ${ImageStem}.ffs"
    VERBATIM)
  add_custom_command(
    OUTPUT "${FvFile}"
    COMMAND zorvik-fv --ffs "${FfsFile}" --output "${FvFile}"
    DEPENDS zorvik-fv "${FfsFile}"
    COMMENT "Placing the firmware file in the volume ${ImageStem}.fv"
    VERBATIM)
  set(${Prefix}_DEPEX "${DepexFile}" PARENT_SCOPE)
  set(${Prefix}_FFS "${FfsFile}" PARENT_SCOPE)
  set(${Prefix}_FV "${FvFile}" PARENT_SCOPE)
endfunction()

# Refuses a call of Caller that leaves out one of the arguments named after
# Prefix (Prefix_IMAGE and so on) or whose FILE_GUID is not a GUID.
macro(zorvik_require_firmware_file_arguments Caller Prefix)
  foreach(Required ${ARGN})
    if(NOT DEFINED ${Prefix}_${Required} OR ${Prefix}_${Required} STREQUAL "")
      message(FATAL_ERROR "${Caller}: ${Required} is required")
    endif()
  endforeach()
  string(REPEAT "[0-9A-Fa-f]" 4 Hex4)
  if(NOT ${Prefix}_FILE_GUID MATCHES "^${Hex4}${Hex4}-${Hex4}-${Hex4}-${Hex4}-${Hex4}${Hex4}${Hex4}$")
    message(FATAL_ERROR "${Caller}: FILE_GUID ${${Prefix}_FILE_GUID} is not a GUID")
  endif()
endmacro()

function(zorvik_add_firmware_module Target)
  cmake_parse_arguments(PARSE_ARGV 1 Module "" "IMAGE;DEBUG_IMAGE;FILE_GUID;VERSION;BUILD_NUMBER" "")
  zorvik_require_firmware_file_arguments("zorvik_add_firmware_module(${Target})" Module
                                         IMAGE DEBUG_IMAGE FILE_GUID VERSION BUILD_NUMBER)

  get_target_property(ImageFile ${Module_IMAGE} ZORVIK_IMAGE_FILE)
  get_filename_component(ModuleDir "${ImageFile}" DIRECTORY)
  get_filename_component(ModuleName "${ImageFile}" NAME_WE)
  set(InfFile "${ModuleDir}/${ModuleName}.inf")
  set(DecFile "${ModuleDir}/ZorvikPkg.dec")

  # The release and the debug binary, each packed into a firmware file and a
  # volume of its own under the module's one name and file GUID.
  set(Outputs)
  set(DescriptionOptions)
  foreach(Build RELEASE DEBUG)
    if(Build STREQUAL "RELEASE")
      set(Image ${Module_IMAGE})
    else()
      set(Image ${Module_DEBUG_IMAGE})
    endif()
    get_target_property(BuildImageFile ${Image} ZORVIK_IMAGE_FILE)
    get_target_property(BuildPdbFile ${Image} ZORVIK_PDB_FILE)
    if(NOT BuildPdbFile)
      message(FATAL_ERROR "zorvik_add_firmware_module(${Target}): ${Image} is linked without symbols")
    endif()
    zorvik_pack_firmware_file(Packed IMAGE_FILE "${BuildImageFile}" FILE_GUID "${Module_FILE_GUID}" UI "${ModuleName}"
                              VERSION "${Module_VERSION}" BUILD_NUMBER "${Module_BUILD_NUMBER}")
    list(APPEND Outputs "${Packed_DEPEX}" "${Packed_FFS}" "${Packed_FV}")

    string(TOLOWER "${Build}" Prefix)
    foreach(Kind pe32 depex pdb)
      if(Kind STREQUAL "pe32")
        set(KindFile "${BuildImageFile}")
      elseif(Kind STREQUAL "depex")
        set(KindFile "${Packed_DEPEX}")
      else()
        set(KindFile "${BuildPdbFile}")
      endif()
      file(RELATIVE_PATH KindBesideDescription "${ModuleDir}" "${KindFile}")
      list(APPEND DescriptionOptions "--${Prefix}-${Kind}" "${KindBesideDescription}")
    endforeach()
    set(Module_${Build}_DEPEX "${Packed_DEPEX}")
    set(Module_${Build}_FFS "${Packed_FFS}")
    set(Module_${Build}_FV "${Packed_FV}")
  endforeach()

  add_custom_command(
    OUTPUT "${InfFile}" "${DecFile}"
    COMMAND zorvik-module-inf --file-guid "${Module_FILE_GUID}" --base-name "${ModuleName}"
            --version "${Module_VERSION}" --build-number "${Module_BUILD_NUMBER}"
            --package "${ZORVIK_WORKSPACE_DIR}/ZorvikPkg.dec"
            ${DescriptionOptions} --output "${InfFile}" --declaration "${DecFile}"
    DEPENDS zorvik-module-inf
    COMMENT "Writing the module description ${ModuleName}.inf and its package declaration"
    VERBATIM)

  add_custom_target(${Target} DEPENDS ${Outputs} "${InfFile}" "${DecFile}")
  set_target_properties(${Target} PROPERTIES
    ZORVIK_DEPEX_FILE "${Module_RELEASE_DEPEX}" ZORVIK_FFS_FILE "${Module_RELEASE_FFS}"
    ZORVIK_FV_FILE "${Module_RELEASE_FV}"
    ZORVIK_DEBUG_DEPEX_FILE "${Module_DEBUG_DEPEX}" ZORVIK_DEBUG_FFS_FILE "${Module_DEBUG_FFS}"
    ZORVIK_DEBUG_FV_FILE "${Module_DEBUG_FV}"
    ZORVIK_INF_FILE "${InfFile}" ZORVIK_DEC_FILE "${DecFile}"
    ZORVIK_FILE_GUID "${Module_FILE_GUID}" ZORVIK_MODULE_VERSION "${Module_VERSION}"
    ZORVIK_MODULE_BUILD_NUMBER "${Module_BUILD_NUMBER}")
  add_dependencies(firmware ${Target})
endfunction()

# A firmware file of the rig's own (not the driver's module, so without a
# module description), with its volume.
function(zorvik_add_firmware_file Target)
  cmake_parse_arguments(PARSE_ARGV 1 File "" "IMAGE;FILE_GUID;VERSION;BUILD_NUMBER" "DEPEX_PROTOCOLS")
  zorvik_require_firmware_file_arguments("zorvik_add_firmware_file(${Target})" File
                                         IMAGE FILE_GUID VERSION BUILD_NUMBER)
  get_target_property(ImageFile ${File_IMAGE} ZORVIK_IMAGE_FILE)
  get_filename_component(Name "${ImageFile}" NAME_WE)
  zorvik_pack_firmware_file(Packed IMAGE_FILE "${ImageFile}" FILE_GUID "${File_FILE_GUID}" UI "${Name}"
                            VERSION "${File_VERSION}" BUILD_NUMBER "${File_BUILD_NUMBER}"
                            DEPEX_PROTOCOLS ${File_DEPEX_PROTOCOLS})
  add_custom_target(${Target} DEPENDS "${Packed_DEPEX}" "${Packed_FFS}" "${Packed_FV}")
  set_target_properties(${Target} PROPERTIES
    ZORVIK_DEPEX_FILE "${Packed_DEPEX}" ZORVIK_FFS_FILE "${Packed_FFS}" ZORVIK_FV_FILE "${Packed_FV}")
  add_dependencies(firmware ${Target})
endfunction()

zorvik_add_firmware_image(zorvik_platform_dxe
  OUTPUT ZorvikPlatformDxe.efi
  DETACHED_SYMBOLS
  SOURCES ${ZORVIK_DRIVER_SOURCES} core/debug_log_off.cpp core/freestanding_runtime.cpp hw/cpu_firmware.cpp)

# The file GUID names the driver in every firmware volume it is put in, and a
# vendor's flash description refers to it; it stays fixed from build to
# build. It is a packaging setting, not a board one: the release image never
# reads it, so changing it leaves its bytes alone; the debug image names it
# in its first lines.
set(ZORVIK_FILE_GUID "ECCF73E1-E710-4931-BD29-50DE6DFA2E79" CACHE STRING
    "Name GUID of ZorvikPlatformDxe's firmware file")
set(ZORVIK_MODULE_VERSION "1.0" CACHE STRING "Version string of the ZorvikPlatformDxe module")
set(ZORVIK_MODULE_BUILD_NUMBER "0" CACHE STRING "Build number in the version section of the firmware file")

# The debug images name the module in their first lines: the firmware
# file's GUID and the version the module files carry.
string(TOUPPER "${ZORVIK_FILE_GUID}" ZorvikModuleFileGuid)
set(ZORVIK_IMAGE_IDENTITY_DEFINITIONS
  "ZORVIK_MODULE_FILE_GUID=\"${ZorvikModuleFileGuid}\""
  "ZORVIK_MODULE_VERSION=\"${ZORVIK_MODULE_VERSION}\""
  "ZORVIK_MODULE_BUILD_NUMBER=${ZORVIK_MODULE_BUILD_NUMBER}")
target_compile_definitions(zorvik_driver_debug PRIVATE ${ZORVIK_IMAGE_IDENTITY_DEFINITIONS})
if(TARGET debug_tests)
  target_compile_definitions(debug_tests PRIVATE ${ZORVIK_IMAGE_IDENTITY_DEFINITIONS})
endif()

# The debug image: the same sources with the debug back end of the log, which
# writes the driver's decisions to the board's debug UART. It is the DEBUG
# binary of the same module: a board build takes it in place of the release
# image by building its DEBUG target while a board is brought up, and
# whatever refers to the driver by its file GUID finds it all the same.
zorvik_add_firmware_image(zorvik_platform_dxe_debug
  OUTPUT ZorvikPlatformDxeDebug.efi
  SYMBOLS
  SOURCES ${ZORVIK_DRIVER_SOURCES} ${ZORVIK_DEBUG_LOG_SOURCES} core/freestanding_runtime.cpp hw/cpu_firmware.cpp
          hw/own_image_firmware.cpp
  DEFINITIONS ${ZORVIK_IMAGE_IDENTITY_DEFINITIONS})

zorvik_add_firmware_module(zorvik_platform_dxe_module
  IMAGE zorvik_platform_dxe
  DEBUG_IMAGE zorvik_platform_dxe_debug
  FILE_GUID "${ZORVIK_FILE_GUID}"
  VERSION "${ZORVIK_MODULE_VERSION}"
  BUILD_NUMBER "${ZORVIK_MODULE_BUILD_NUMBER}")
