# Writes the bash completion (OUT) from its template (IN), with the options
# that the tool's --help names: VELMORA_OPTIONS all of them,
# VELMORA_VALUE_OPTIONS those written there with a value ("--threads N");
# and the values it names: VELMORA_WINDOWS those of --spatial ("... or none,
# vertical, 3x3, 5x5 (none)"), VELMORA_PRESETS those of --preset ("light,
# medium or strong: ...").
# Usage: cmake -DVELMORA=... -DIN=... -DOUT=... -P completion.cmake
execute_process(COMMAND ${VELMORA} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${VELMORA} --help failed (${status})")
endif()
string(REGEX MATCHALL "--[a-z0-9][a-z0-9-]*" options "${help}")
list(REMOVE_DUPLICATES options)
string(REGEX MATCHALL "\n +--[a-z0-9-]+ [A-Z]" with_value "${help}")
list(TRANSFORM with_value REPLACE "^\n +(--[a-z0-9-]+) .$" "\\1")
if(NOT help MATCHES "\n +--spatial [A-Z][^\n]*\n +or ([^(\n]*) \\(")
  message(FATAL_ERROR "${VELMORA} --help names no windows for --spatial")
endif()
string(REPLACE ", " " " VELMORA_WINDOWS "${CMAKE_MATCH_1}")
if(NOT help MATCHES "\n +--preset [A-Z] +([a-z, ]*) or ([a-z]+):")
  message(FATAL_ERROR "${VELMORA} --help names no presets")
endif()
string(REPLACE ", " " " VELMORA_PRESETS "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
list(JOIN options " " VELMORA_OPTIONS)
list(JOIN with_value " " VELMORA_VALUE_OPTIONS)
configure_file(${IN} ${OUT} @ONLY)
