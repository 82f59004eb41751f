# Rebuilds the static archive as one relocatable object whose inner names
# are local: the linker joins the objects (-r), objcopy makes every hidden
# name (everything not marked VELKAMO_API) local to that object, and the
# archive holds it alone. A program linked with the archive then cannot
# clash with the library's own Point, Side or BlockPool, as with the shared
# library. Names defined in COMDAT groups (inline functions, template code)
# stay as they are: the final link keeps one copy of each group, and a local
# name would point into a copy it dropped.
#   cmake -DARCHIVE=lib.a -DCXX=c++ -DOBJCOPY=objcopy -DREADELF=readelf -DAR=ar -DOBJECTS=a.o|b.o
#         -P LocalizeArchive.cmake
get_filename_component(dir "${ARCHIVE}" DIRECTORY)
set(joined "${dir}/velkamo-joined.o")
set(names "${dir}/velkamo-local-names.txt")
string(REPLACE "|" ";" objects "${OBJECTS}")

include("${CMAKE_CURRENT_LIST_DIR}/../cmake/RunCommand.cmake")

run("${CXX}" -r -nostdlib -o "${joined}" ${objects})

# The sections that belong to a group, by number.
run("${READELF}" -gW "${joined}")
string(REGEX MATCHALL "\n +\\[ *[0-9]+\\] +[^\n]*" members "${out}")
set(grouped "")
foreach(line ${members})
  if(line MATCHES "\\[ *([0-9]+)\\]")
    list(APPEND grouped "${CMAKE_MATCH_1}")
  endif()
endforeach()

# Hidden names defined outside every group.
run("${READELF}" -sW "${joined}")
string(REGEX MATCHALL "[^\n]+ HIDDEN +[0-9]+ [^\n]+" hidden "${out}")
set(local "")
foreach(line ${hidden})
  if(line MATCHES " (GLOBAL|WEAK) +HIDDEN +([0-9]+) +([^ ]+)$")
    list(FIND grouped "${CMAKE_MATCH_2}" at)
    if(at EQUAL -1)
      string(APPEND local "${CMAKE_MATCH_3}\n")
    endif()
  endif()
endforeach()
file(WRITE "${names}" "${local}")
run("${OBJCOPY}" "--localize-symbols=${names}" "${joined}")

file(REMOVE "${ARCHIVE}")
run("${AR}" qcs "${ARCHIVE}" "${joined}")
file(REMOVE "${joined}" "${names}")
