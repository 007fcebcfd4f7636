# The man pages: pondrix(1) and pondrix-sim(1) from their --help, and one
# page per subcommand, pondrix-<command>(1), from `pondrix <command> --help`
# (help2man), so no page can fall behind the options. The sections --help
# cannot give (EXIT STATUS, FILES, ENVIRONMENT, EXAMPLES, SEE ALSO) come
# from packaging/linux/man/*.h2m. packaging/tests/check_man_pages.sh checks
# that every subcommand has a page and every option is on it.
find_program(PONDRIX_HELP2MAN help2man)
if(NOT PONDRIX_HELP2MAN)
  message(STATUS "help2man not found: the tools get no man pages")
  return()
endif()

set(pondrix_man_source ${CMAKE_CURRENT_LIST_DIR}/man)
set(pondrix_man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${pondrix_man_dir})
set(pondrix_man_pages)

# pondrix_man_page(<page> <target> <summary> <include> [subcommand])
function(pondrix_man_page page target summary include)
  set(program $<TARGET_FILE:${target}>)
  set(output ${pondrix_man_dir}/${page}.1)
  set(run ${program})
  if(ARGC GREATER 4)
    # help2man runs one program: a script named after the page runs the subcommand.
    set(run ${pondrix_man_dir}/${page})
    file(GENERATE OUTPUT ${run} CONTENT "#!/bin/sh\nexec \"${program}\" ${ARGV4} \"$@\"\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
  add_custom_command(OUTPUT ${output}.gz
    COMMAND ${PONDRIX_HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
      --name=${summary} --include=${include} --output=${output} ${run}
    COMMAND gzip -9nf ${output}
    DEPENDS ${target} ${include} VERBATIM)
  set(pondrix_man_pages ${pondrix_man_pages} ${output}.gz PARENT_SCOPE)
endfunction()

if(TARGET pondrix_sim)
  pondrix_man_page(pondrix-sim pondrix_sim "simulated weighing scale on a pseudo-terminal"
    ${pondrix_man_source}/sim.h2m)
endif()
if(TARGET pondrix_cli)
  pondrix_man_page(pondrix pondrix_cli "read a weighing scale through the Pondrix library and send it commands"
    ${pondrix_man_source}/pondrix.h2m)
  # Each subcommand and its summary, as `pondrix --help` lists them.
  set(commands
    monitor "show a scale's live reading"
    zero "zero the scale if it is stable"
    force-zero "zero the scale at once"
    tare "tare the load on the scale"
    pretare "set a preset tare"
    calibrate "calibrate the scale's span with a test weight"
    zero-point "set the scale's calibration zero point"
    settings "show the settings the scale sends back"
    id "show the scale's identification code"
    ports "list the serial devices present"
    demo "watch the simulated scale take a load, a tare and zero"
    serve "serve the scales over HTTP, live events, a page and MQTT")
  while(commands)
    list(POP_FRONT commands command summary)
    set(include ${pondrix_man_source}/command.h2m)
    if(EXISTS ${pondrix_man_source}/${command}.h2m)
      set(include ${pondrix_man_source}/${command}.h2m)
    endif()
    pondrix_man_page(pondrix-${command} pondrix_cli ${summary} ${include} ${command})
  endwhile()
endif()

add_custom_target(pondrix_man_pages ALL DEPENDS ${pondrix_man_pages})
install(FILES ${pondrix_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)

if(PONDRIX_BUILD_TESTS AND TARGET pondrix_cli)
  add_test(NAME man_pages COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/tests/check_man_pages.sh
    ${pondrix_man_dir} $<TARGET_FILE:pondrix_cli>)
endif()
