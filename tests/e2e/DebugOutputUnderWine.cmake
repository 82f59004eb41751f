# The debug channel of the Windows build, seen from Linux: ctest runs this
# script with WINEDEBUG=-all,+debugstr in the environment, so that Wine
# prints the text of every OutputDebugStringA call on the error stream, and
# nothing else of its own. The tool is started through the emulator on an
# input that does not exist. It must
#   - write exactly "Fatal error: stbi error on loading the image:can't fopen"
#     and CR LF to standard output, and create no output file;
#   - send the reason "can't fopen" through OutputDebugStringA exactly once;
#   - do that before the error line reaches standard output;
#   - end with status 255: Wine hands a Linux parent the low 8 bits of the
#     tool's exit code -1 (a Windows parent reads all of it, 0xFFFFFFFF, as
#     the end-to-end tests under Wine check).
# The order across the two streams is seen by giving the tool one pipe as
# both of them in a second run: the two writes land in it in the order they
# were made.
#
#   cmake -DEMULATOR=<launcher> -DTOOL=<Velkamo.exe> -DWORK_DIR=<folder> -P DebugOutputUnderWine.cmake
foreach(variable EMULATOR TOOL WORK_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(debug_text "OutputDebugStringA \"can't fopen\"")
set(error_line "Fatal error: stbi error on loading the image:can't fopen")
set(failures "")

# How often `needle` stands in `text`.
function(count_of needle text result)
  set(count 0)
  string(FIND "${text}" "${needle}" at)
  while(at GREATER -1)
    math(EXPR count "${count} + 1")
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${text}" ${at} -1 text)
    string(FIND "${text}" "${needle}" at)
  endwhile()
  set(${result} ${count} PARENT_SCOPE)
endfunction()

# The streams apart, into files; standard output is compared in hexadecimal,
# as CMake drops the CR of a CR LF when it reads text.
execute_process(COMMAND ${EMULATOR} "${TOOL}" absent.png -o out.png
  WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE status OUTPUT_FILE "${WORK_DIR}/stdout" ERROR_FILE "${WORK_DIR}/stderr")
file(READ "${WORK_DIR}/stdout" out HEX)
string(HEX "${error_line}\r\n" expected_out)
file(READ "${WORK_DIR}/stderr" err)
if(NOT status EQUAL 255)
  string(APPEND failures "exit status ${status}, expected 255\n")
endif()
if(NOT out STREQUAL expected_out)
  string(APPEND failures "standard output in hexadecimal [${out}], expected the error line and CR LF [${expected_out}]\n")
endif()
count_of("${debug_text}" "${err}" debug_count)
count_of("OutputDebugStringA" "${err}" any_count)
if(NOT debug_count EQUAL 1 OR NOT any_count EQUAL 1)
  string(APPEND failures "error stream [${err}]: expected ${debug_text} once and no other debug text\n")
endif()
if(EXISTS "${WORK_DIR}/out.png")
  string(APPEND failures "an output file was written\n")
endif()

# Both streams in one pipe, in the order written.
execute_process(COMMAND ${EMULATOR} "${TOOL}" absent.png -o out.png
  WORKING_DIRECTORY "${WORK_DIR}"
  OUTPUT_VARIABLE merged ERROR_VARIABLE merged)
string(FIND "${merged}" "${debug_text}" debug_at)
string(FIND "${merged}" "${error_line}" error_at)
count_of("${debug_text}" "${merged}" merged_count)
if(debug_at EQUAL -1 OR error_at EQUAL -1 OR NOT debug_at LESS error_at OR NOT merged_count EQUAL 1)
  string(APPEND failures "one stream [${merged}]: expected ${debug_text} once, before the error line\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "status 255; stdout: the error line; debug text once, before it")
