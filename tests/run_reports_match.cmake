# The debug build boots BOARD with no violation and does what the release
# build does: the two run reports are the same but for the debug UART's
# section and the simulated time, to which the UART's accesses add. SMRAM pool
# lies in the host's heap, at another address in every run.
#   cmake -DRELEASE=<zorvik-run> -DDEBUG=<zorvik-run-debug> -DBOARD=<board.json> -P run_reports_match.cmake
foreach(build RELEASE DEBUG)
  execute_process(COMMAND "${${build}}" "${BOARD}" OUTPUT_VARIABLE Report RESULT_VARIABLE Status)
  if(NOT Status EQUAL 0)
    message(FATAL_ERROR "${${build}} ${BOARD} exited with ${Status}:\n${Report}")
  endif()
  string(REGEX REPLACE "\nDebug UART \\([0-9A-F]+h\\)\n(  [^\n]*\n)*" "\n" Report "${Report}")
  string(REGEX REPLACE "[0-9.]+ ms of simulated time in all" "" Report "${Report}")
  # The debug image's first lines go out before the TSC calibration, which
  # then starts at another phase of the PM timer: the count differs by a
  # PM timer tick at most, its poll count by one.
  string(REGEX REPLACE "\n  [0-9]+ ticks per second" "\n  (measured) ticks per second" Report "${Report}")
  string(REGEX REPLACE "[0-9]+ PM timer reads during" "(counted) PM timer reads during" Report "${Report}")
  string(REPEAT "[0-9A-F]" 12 HostAddress)
  string(REGEX REPLACE "${HostAddress}[0-9A-F]*h" "(host address)" Report "${Report}")
  set(${build}_REPORT "${Report}")
endforeach()
if(NOT RELEASE_REPORT STREQUAL DEBUG_REPORT)
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/release-report.txt" "${RELEASE_REPORT}")
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/debug-report.txt" "${DEBUG_REPORT}")
  message(FATAL_ERROR "the debug build did otherwise than the release build on ${BOARD}; "
                      "compare ${CMAKE_CURRENT_BINARY_DIR}/release-report.txt and debug-report.txt")
endif()
