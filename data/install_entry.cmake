# Install step of the desktop entry: fills in the installed program's path.
set(ZORV_INSTALLED_PROGRAM "${CMAKE_INSTALL_PREFIX}/${ZORV_BINDIR}/zorv")
# Exec quotes the path; these characters would need escapes there, and no
# install prefix needs them.
if(ZORV_INSTALLED_PROGRAM MATCHES "[\"`$\\%\n]")
  message(FATAL_ERROR "The install path ${ZORV_INSTALLED_PROGRAM} holds a character a desktop entry cannot carry")
endif()
# One staging folder per prefix: installs into two prefixes may run at once.
string(MD5 prefix_key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(stage "${ZORV_ENTRY_STAGE_DIR}/${prefix_key}/dev.zorv.wallet.desktop")
configure_file("${ZORV_ENTRY_TEMPLATE}" "${stage}" @ONLY)
file(INSTALL "${stage}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${ZORV_APPLICATIONS_DIR}")
