# cmake -P script, run at build time: the man pages of pondrix from the
# built program itself. `pondrix --help` names the subcommands and their
# summaries; each gets pondrix-<command>(1) from `pondrix <command> --help`,
# and pondrix(1) gets a SEE ALSO naming them all, so a new subcommand has
# its page without anyone listing it.
# -DCLI=<pondrix> -DSIM=<pondrix-sim or ""> -DHELP2MAN=<help2man> -DVERSION=<x.y.z>
# -DSOURCE=<packaging/linux/man> -DOUT=<folder for the pages>
foreach(required CLI HELP2MAN VERSION SOURCE OUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "MakeManPages.cmake needs -D${required}=...")
  endif()
endforeach()
# Written beside the folder, then moved in page by page: a reader of the
# folder (the man page test) never finds it half made.
set(FINAL ${OUT})
set(OUT ${FINAL}.new)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT} ${FINAL})

# page(<name> <summary> <program> <includes...>)
function(page name summary program)
  set(includes)
  foreach(include ${ARGN})
    list(APPEND includes --include=${include})
  endforeach()
  execute_process(
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${VERSION} --name=${summary}
      ${includes} --output=${OUT}/${name}.1 ${program}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "help2man could not make ${name}(1)")
  endif()
  execute_process(COMMAND gzip -9nf ${OUT}/${name}.1 RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${name}(1)")
  endif()
endfunction()

execute_process(COMMAND ${CLI} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${CLI} --help failed")
endif()
# One list item per line of the listing, which ends at the first empty
# line; a ';' in a summary would split an item, so it is kept as a ','.
string(REGEX MATCH "\nSubcommands:\n(.*)" listing "${help}")
string(REPLACE ";" "," listing "${CMAKE_MATCH_1}")
string(REPLACE "\n" ";" lines "${listing}")
set(see_also)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    break()
  endif()
  if(NOT line MATCHES "^  ([a-z][a-z-]*) +(.+)$")
    continue()
  endif()
  set(command ${CMAKE_MATCH_1})
  # The summary as NAME wants it: "show the live reading until Ctrl-C".
  string(SUBSTRING "${CMAKE_MATCH_2}" 0 1 first)
  string(SUBSTRING "${CMAKE_MATCH_2}" 1 -1 rest)
  string(TOLOWER "${first}" first)
  set(wrapper ${OUT}/pondrix-${command})
  # help2man runs one program: a script named after the page runs the subcommand.
  file(WRITE ${wrapper}.sh "#!/bin/sh\nexec \"${CLI}\" ${command} \"$@\"\n")
  file(COPY ${wrapper}.sh DESTINATION ${OUT}/run FILE_PERMISSIONS OWNER_READ OWNER_EXECUTE)
  file(RENAME ${OUT}/run/pondrix-${command}.sh ${OUT}/run/pondrix-${command})
  file(REMOVE ${wrapper}.sh)
  set(include ${SOURCE}/command.h2m)
  if(EXISTS ${SOURCE}/${command}.h2m)
    set(include ${SOURCE}/${command}.h2m)
  endif()
  page(pondrix-${command} "${first}${rest}" ${OUT}/run/pondrix-${command} ${include})
  list(APPEND see_also ".BR pondrix\\-${command} (1),")
endforeach()
if(NOT see_also)
  message(FATAL_ERROR "${CLI} --help lists no subcommands")
endif()
file(REMOVE_RECURSE ${OUT}/run)

list(APPEND see_also ".BR pondrix\\-sim (1)")
list(JOIN see_also "\n" see_also)
file(WRITE ${OUT}/see-also.h2m "[SEE ALSO]\n${see_also}\n")
page(pondrix "read a weighing scale through the Pondrix library and send it commands" ${CLI}
  ${SOURCE}/pondrix.h2m ${OUT}/see-also.h2m)
file(REMOVE ${OUT}/see-also.h2m)
if(SIM)
  page(pondrix-sim "simulated weighing scale on a pseudo-terminal" ${SIM} ${SOURCE}/sim.h2m)
endif()

file(GLOB made RELATIVE ${OUT} ${OUT}/*.1.gz)
file(GLOB old RELATIVE ${FINAL} ${FINAL}/*)
foreach(name ${old})
  list(FIND made ${name} index)
  if(index EQUAL -1)
    file(REMOVE_RECURSE ${FINAL}/${name})
  endif()
endforeach()
foreach(name ${made})
  file(RENAME ${OUT}/${name} ${FINAL}/${name})
endforeach()
file(REMOVE_RECURSE ${OUT})
