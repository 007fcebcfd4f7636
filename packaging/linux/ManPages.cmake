# The man pages: pondrix(1), one pondrix-<command>(1) per subcommand and
# pondrix-sim(1), made from the built programs' --help by help2man
# (MakeManPages.cmake), so no page can fall behind the options or miss a
# command. The sections --help cannot give (EXIT STATUS, FILES,
# ENVIRONMENT, EXAMPLES, SEE ALSO) come from packaging/linux/man/*.h2m.
# packaging/tests/check_man_pages.sh checks the result against --help.
find_program(PONDRIX_HELP2MAN help2man)
if(NOT PONDRIX_HELP2MAN OR NOT TARGET pondrix_cli)
  message(STATUS "help2man or pondrix missing: the tools get no man pages")
  return()
endif()

set(pondrix_man_source ${CMAKE_CURRENT_LIST_DIR}/man)
set(pondrix_man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
set(pondrix_man_stamp ${CMAKE_CURRENT_BINARY_DIR}/man.stamp)
set(sim "")
set(sim_target "")
if(TARGET pondrix_sim)
  set(sim $<TARGET_FILE:pondrix_sim>)
  set(sim_target pondrix_sim)
endif()
file(GLOB pondrix_man_includes CONFIGURE_DEPENDS ${pondrix_man_source}/*.h2m)
add_custom_command(OUTPUT ${pondrix_man_stamp}
  COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:pondrix_cli> -DSIM=${sim} -DHELP2MAN=${PONDRIX_HELP2MAN}
    -DVERSION=${PROJECT_VERSION} -DSOURCE=${pondrix_man_source} -DOUT=${pondrix_man_dir}
    -P ${CMAKE_CURRENT_LIST_DIR}/MakeManPages.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${pondrix_man_stamp}
  DEPENDS pondrix_cli ${sim_target} ${pondrix_man_includes} ${CMAKE_CURRENT_LIST_DIR}/MakeManPages.cmake
  COMMENT "Man pages from the tools' --help"
  VERBATIM)
add_custom_target(pondrix_man_pages ALL DEPENDS ${pondrix_man_stamp})
install(DIRECTORY ${pondrix_man_dir}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools
  FILES_MATCHING PATTERN "*.1.gz")

if(PONDRIX_BUILD_TESTS)
  add_test(NAME man_pages COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/tests/check_man_pages.sh
    ${pondrix_man_dir} $<TARGET_FILE:pondrix_cli>)
endif()
