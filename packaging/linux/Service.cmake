# pondrix serve as a system service: its systemd unit (the package never
# enables it) and its config file. The config belongs in /etc when the
# prefix is /usr (the Debian package), under the prefix otherwise;
# file(INSTALL) puts DESTDIR in front by itself.
set(PONDRIX_SERVE_FILES ${CMAKE_CURRENT_LIST_DIR}/serve)
if(TARGET pondrix_cli)
  install(FILES ${PONDRIX_SERVE_FILES}/pondrix-serve.service DESTINATION lib/systemd/system COMPONENT tools)
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(pondrix_etc /etc/pondrix)
    else()
      set(pondrix_etc \"\${CMAKE_INSTALL_PREFIX}/etc/pondrix\")
    endif()
    file(INSTALL \"${PONDRIX_SERVE_FILES}/serve.json\" DESTINATION \"\${pondrix_etc}\")
    " COMPONENT tools)
endif()
