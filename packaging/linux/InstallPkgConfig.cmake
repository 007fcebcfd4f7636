# Runs at install time with the final CMAKE_INSTALL_PREFIX; the caller sets
# the PONDRIX_* values known at configure time.
set(PONDRIX_PREFIX "${CMAKE_INSTALL_PREFIX}")
configure_file("${PONDRIX_PC_TEMPLATE}" "${PONDRIX_PC_STAGING}" @ONLY)
file(INSTALL "${PONDRIX_PC_STAGING}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${PONDRIX_LIBDIR}/pkgconfig")
