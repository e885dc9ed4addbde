# The refhost program's command line, run as a process of its own (under Wine in the Windows
# build): what --help and --version print, which argument a usage error names, where a scenario's
# JSON syntax error is, and a scenario run without a trace.
#   cmake -DREFHOST=<refhost> -DQVKIT=<qvkit> -DPLUGIN=<plug-in library> -DVERSION=<version>
#         -DWORK=<scratch folder> [-DEMULATOR=<wine-run>] [-DDRIVE=Z:] -P refhost_command_line.cmake
# DRIVE is put in front of every absolute path handed to the programs (Wine's drive for /).
cmake_minimum_required(VERSION 3.25)

foreach(variable REFHOST QVKIT PLUGIN VERSION WORK)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
if(NOT DEFINED DRIVE)
  set(DRIVE "")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(failures "")

# The scenario files of the cases.
file(WRITE "${WORK}/syntax.json" "{\n  \"frames\": 3\n  \"players\": []\n}\n")
file(WRITE "${WORK}/no-frames.json" "{\"players\": []}\n")
file(WRITE "${WORK}/short.json"
     "{\"frames\": 4, \"players\": [{\"index\": 0}, {\"index\": 1}],\n"
     " \"events\": [{\"frame\": 2, \"afterImages\": 3}]}\n")
set(folder "${WORK}/folder")
execute_process(COMMAND ${EMULATOR} "${QVKIT}" sample "${DRIVE}${folder}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "qvkit sample failed (${status})")
endif()

# run_case(NAME EXIT code [STDOUT regex] [STDERR regex] ARGS arguments...)
# An empty STDERR regex means standard error must be empty.
function(run_case name)
  cmake_parse_arguments(arg "" "EXIT;STDOUT;STDERR" "ARGS" ${ARGN})
  execute_process(COMMAND ${EMULATOR} "${REFHOST}" ${arg_ARGS}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(problems "")
  if(NOT status STREQUAL arg_EXIT)
    string(APPEND problems "  exit status ${status}, expected ${arg_EXIT}\n")
  endif()
  if(DEFINED arg_STDOUT AND NOT out MATCHES "${arg_STDOUT}")
    string(APPEND problems "  standard output does not match \"${arg_STDOUT}\"\n")
  endif()
  if(DEFINED arg_STDERR AND NOT err MATCHES "${arg_STDERR}")
    string(APPEND problems "  standard error does not match \"${arg_STDERR}\"\n")
  endif()
  if(NOT DEFINED arg_STDERR AND NOT err STREQUAL "")
    string(APPEND problems "  standard error is not empty\n")
  endif()
  if(problems)
    string(APPEND failures
           "${name} (refhost ${arg_ARGS}):\n${problems}  stdout: ${out}\n  stderr: ${err}\n")
    set(failures "${failures}" PARENT_SCOPE)
  else()
    message(STATUS "${name}: passed")
  endif()
endfunction()

string(REPLACE "." "\\." version_pattern "${VERSION}")
set(lib "${DRIVE}${PLUGIN}")
set(dir "${DRIVE}${folder}")

run_case(help EXIT 0 ARGS --help
         STDOUT "Usage: refhost .*PLUGIN_LIBRARY PLUGIN_FOLDER.*--frames.*--players.*--scenario.*--trace")
run_case(version EXIT 0 ARGS --version STDOUT "^refhost ${version_pattern}\n$")
run_case(frames_not_a_number EXIT 2 ARGS --frames abc
         STDERR "--frames: expected a whole number from 0 to 1000000, not 'abc'")
run_case(frames_not_whole EXIT 2 ARGS ${lib} ${dir} --frames 2.5
         STDERR "--frames: expected a whole number from 0 to 1000000, not '2.5'")
run_case(players_out_of_range EXIT 2 ARGS ${lib} ${dir} --players 9
         STDERR "--players: expected a whole number from 0 to 8, not '9'")
run_case(unknown_option EXIT 2 ARGS ${lib} ${dir} --bogus STDERR "not expected: --bogus")
run_case(missing_folder EXIT 2 ARGS ${lib} STDERR "PLUGIN_FOLDER is required")
run_case(trace_without_scenario EXIT 2 ARGS ${lib} ${dir} --trace "${DRIVE}${WORK}/t.json"
         STDERR "--trace requires --scenario")
run_case(scenario_with_frames EXIT 2
         ARGS ${lib} ${dir} --scenario "${DRIVE}${WORK}/short.json" --frames 3
         STDERR "--frames excludes --scenario")
run_case(scenario_syntax_error EXIT 2 ARGS ${lib} ${dir} --scenario "${DRIVE}${WORK}/syntax.json"
         STDERR "syntax\\.json:3:11: error: syntax error while parsing object")
run_case(scenario_missing_member EXIT 2
         ARGS ${lib} ${dir} --scenario "${DRIVE}${WORK}/no-frames.json"
         STDERR "no-frames\\.json: error: scenario: missing member \"frames\"")
run_case(scenario_without_trace EXIT 0 ARGS ${lib} ${dir} --scenario "${DRIVE}${WORK}/short.json"
         STDOUT "\\(players: 2, frames: 4\\) ran without a trace")
run_case(scenario_with_trace EXIT 0
         ARGS ${lib} ${dir} --scenario "${DRIVE}${WORK}/short.json" --trace "${DRIVE}${WORK}/t.json"
         STDOUT "\\(players: 2, frames: 4\\) traced to ")
if(NOT EXISTS "${WORK}/t.json")
  string(APPEND failures "scenario_with_trace: no trace written\n")
endif()

# Without --trace nothing at all is written: the folder holds what the cases put there.
file(GLOB written RELATIVE "${WORK}" "${WORK}/*")
list(SORT written)
if(NOT written STREQUAL "folder;no-frames.json;short.json;syntax.json;t.json")
  string(APPEND failures "files in the scratch folder: ${written}\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
