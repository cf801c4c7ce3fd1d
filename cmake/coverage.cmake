# coverage-report: runs the host tests (all but the QEMU rig's) and every fuzz
# target, of both driver libraries, once over its seeds, its committed corpus
# and its regression inputs in this coverage build, sorts the profiles by the
# program that wrote them and writes, under <build>/coverage/, the report of
# the driver's folders over the release library's programs and, under
# <build>/coverage/debug/, that of the debug library's own sources over its
# programs: html/, report.txt, the lines no test or input reaches
# (uncovered.txt) and the summary per folder (summary.txt, also printed).

find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(ZORVIK_LLVM_PROFDATA NAMES llvm-profdata llvm-profdata-14 REQUIRED)
find_program(ZORVIK_LLVM_COV NAMES llvm-cov llvm-cov-14 REQUIRED)
find_program(ZORVIK_LLVM_READELF NAMES llvm-readelf llvm-readelf-14 REQUIRED)

# Every executable of the build carries coverage mappings; the report reads
# them all, whichever ran, each with the driver library it links: the debug
# one where its property ZORVIK_DEBUG_DRIVER is set (sim/CMakeLists.txt).
function(zorvik_collect_executables Directory Result)
  set(Found)
  get_property(Targets DIRECTORY ${Directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(Target ${Targets})
    get_target_property(Type ${Target} TYPE)
    if(Type STREQUAL "EXECUTABLE")
      list(APPEND Found ${Target})
    endif()
  endforeach()
  get_property(Subdirectories DIRECTORY ${Directory} PROPERTY SUBDIRECTORIES)
  foreach(Subdirectory ${Subdirectories})
    zorvik_collect_executables(${Subdirectory} SubdirectoryFound)
    list(APPEND Found ${SubdirectoryFound})
  endforeach()
  set(${Result} ${Found} PARENT_SCOPE)
endfunction()
zorvik_collect_executables(${CMAKE_SOURCE_DIR} ZorvikExecutables)
list(REMOVE_DUPLICATES ZorvikExecutables)

set(ZorvikObjectArguments)
foreach(Target ${ZorvikExecutables})
  get_target_property(Debug ${Target} ZORVIK_DEBUG_DRIVER)
  if(Debug)
    list(APPEND ZorvikObjectArguments --debug-object $<TARGET_FILE:${Target}>)
  else()
    list(APPEND ZorvikObjectArguments --object $<TARGET_FILE:${Target}>)
  endif()
endforeach()

get_directory_property(ZorvikFuzzTargets DIRECTORY fuzz DEFINITION ZORVIK_FUZZ_TARGETS)
set(ZorvikFuzzArguments)
foreach(Entry ${ZorvikFuzzTargets})
  string(REGEX REPLACE "=.*" "" Name ${Entry})
  list(APPEND ZorvikFuzzArguments --fuzz ${Name}=$<TARGET_FILE:zorvik-fuzz-${Name}>
                                  --fuzz ${Name}=$<TARGET_FILE:zorvik-fuzz-debug-${Name}>)
endforeach()

add_custom_target(coverage-report
  COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/tools/coverage_report.py"
          --source "${CMAKE_SOURCE_DIR}" --build "${CMAKE_BINARY_DIR}" --output "${CMAKE_BINARY_DIR}/coverage"
          --llvm-profdata "${ZORVIK_LLVM_PROFDATA}" --llvm-cov "${ZORVIK_LLVM_COV}"
          --llvm-readelf "${ZORVIK_LLVM_READELF}"
          --seeds "${CMAKE_BINARY_DIR}/fuzz/seeds" --corpus "${CMAKE_SOURCE_DIR}/fuzz/corpus"
          --regressions "${CMAKE_SOURCE_DIR}/fuzz/regressions"
          ${ZorvikFuzzArguments} ${ZorvikObjectArguments}
  USES_TERMINAL
  VERBATIM)
add_dependencies(coverage-report ${ZorvikExecutables} firmware fuzz-seeds)
