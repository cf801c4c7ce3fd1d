# Settings a board build makes for its product line. Each reaches the code as
# one compile definition that hw/board_profile.h picks up, in the host
# library (tests, simulator, tools) and in every firmware image alike:
#
#   ZORVIK_BUILD_SETTING_DEFINITIONS     the definitions, NAME=value each
#   zorvik_build_settings                an interface target that carries them,
#                                        with the board profile's
#   ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID_HEX  the vendor ID as four upper-case hex
#                                        digits, for the checks of the images
#
# ZORVIK_BOARD_PROFILE: the board the notebook images and the host build are
# built for, by the name of its profile (hw/board_profiles/<name>.h, a "-" in
# the name written "_" in the file's). The profile holds the board's windows,
# ports and pads; the QEMU rig's images take the qemu-q35 profile whatever
# this says. zorvik_check_board_profile(<name>) refuses a name without a
# profile, naming the ones there are.
set(ZORVIK_BOARD_PROFILE "notebook" CACHE STRING "Board profile of the notebook images and the host build")

function(zorvik_check_board_profile Name)
  string(REPLACE "-" "_" Stem "${Name}")
  if(NOT Name MATCHES "^[a-z0-9-]+$" OR NOT EXISTS "${CMAKE_SOURCE_DIR}/hw/board_profiles/${Stem}.h")
    file(GLOB Headers RELATIVE "${CMAKE_SOURCE_DIR}/hw/board_profiles" "${CMAKE_SOURCE_DIR}/hw/board_profiles/*.h")
    list(TRANSFORM Headers REPLACE "\\.h$" "")
    list(TRANSFORM Headers REPLACE "_" "-")
    list(JOIN Headers ", " Profiles)
    message(FATAL_ERROR "board profile \"${Name}\" does not exist: there is no hw/board_profiles/${Stem}.h. "
                        "The profiles are: ${Profiles}")
  endif()
endfunction()
zorvik_check_board_profile("${ZORVIK_BOARD_PROFILE}")

# ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID: the notebook maker's PCI subsystem vendor
# ID (16 bits, hex digits without 0x). At ready-to-boot the driver makes the
# discrete GPU report it beside subsystem ID 222Eh; the operating system and
# the GPU's own driver read the pair to tell which notebook the GPU sits in.
set(ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID "FFFF" CACHE STRING
    "PCI subsystem vendor ID the discrete GPU reports (1-4 hex digits, e.g. 17AA)")

if(NOT ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID MATCHES "^[0-9A-Fa-f][0-9A-Fa-f]?[0-9A-Fa-f]?[0-9A-Fa-f]?$")
  message(FATAL_ERROR "ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID is \"${ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID}\": it takes the "
                      "16-bit PCI subsystem vendor ID as 1-4 hex digits without 0x, e.g. "
                      "-DZORVIK_DGPU_SUBSYSTEM_VENDOR_ID=17AA")
endif()
# Four digits, upper case: the form the report, the module description and
# the compiled constant all show.
string(TOUPPER "${ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID}" ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID_HEX)
string(LENGTH "${ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID_HEX}" ZorvikDigits)
math(EXPR ZorvikPadding "4 - ${ZorvikDigits}")
string(REPEAT "0" ${ZorvikPadding} ZorvikZeros)
set(ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID_HEX "${ZorvikZeros}${ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID_HEX}")

if(ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID_HEX STREQUAL "FFFF")
  message(WARNING "ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID is the placeholder FFFF (no vendor). The driver writes it, "
                  "with subsystem ID 222E, to the discrete GPU's subsystem ID register at ready-to-boot; the "
                  "operating system and the GPU's driver read it to tell which notebook the GPU sits in. Set "
                  "the notebook maker's PCI subsystem vendor ID for the product line: "
                  "-DZORVIK_DGPU_SUBSYSTEM_VENDOR_ID=xxxx")
endif()

set(ZORVIK_BUILD_SETTING_DEFINITIONS "ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID=0x${ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID_HEX}")

add_library(zorvik_build_settings INTERFACE)
target_compile_definitions(zorvik_build_settings INTERFACE ${ZORVIK_BUILD_SETTING_DEFINITIONS}
                                                            "ZORVIK_BOARD_PROFILE=\"${ZORVIK_BOARD_PROFILE}\"")
