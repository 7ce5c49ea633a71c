# `cmake --install` and the Debian package: the programs, their data, the desktop
# integration (entry, metainfo, MIME types, icons), manual pages made from the
# programs' own --help, and bash completion.
set(MURIVEL_APP_ID invalid.murivel.Control)
set(_dist ${PROJECT_SOURCE_DIR}/dist)

install(TARGETS murivel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET murivel-control)
  install(TARGETS murivel-control RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/data/std.inc DESTINATION ${MURIVEL_INSTALL_DATADIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/help/ DESTINATION ${MURIVEL_INSTALL_DATADIR}/help)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${MURIVEL_INSTALL_DATADIR}/examples)

install(FILES ${_dist}/${MURIVEL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_dist}/${MURIVEL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_dist}/murivel-control.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${_dist}/icons/murivel-control.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${MURIVEL_APP_ID}.svg)
foreach(_size 16 22 24 32 48 64 128 256 512)
  install(FILES ${_dist}/icons/${_size}x${_size}/murivel-control.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
          RENAME ${MURIVEL_APP_ID}.png)
endforeach()

install(FILES ${_dist}/bash-completion/murivel
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# bash loads a completion file by the command's name.
install(FILES ${_dist}/bash-completion/murivel
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME murivel-control)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/main-window.png
              ${_dist}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/murivel-control)

# Manual pages, from --help at build time (help2man), compressed as Debian wants.
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(HELP2MAN AND GZIP)
  set(_man ${CMAKE_BINARY_DIR}/man)
  set(_manpages)
  foreach(_program murivel murivel-control)
    if(NOT TARGET ${_program})
      continue()
    endif()
    if(_program STREQUAL "murivel")
      set(_include ${_man}/murivel.h2m)
      set(_name "program and drive a wall of Murivel video wall units from the command line")
      set(_make_include COMMAND ${_dist}/man/commands.sh $<TARGET_FILE:murivel> > ${_include})
    else()
      set(_include ${_dist}/man/murivel-control.h2m)
      set(_name "the desktop program that programs and drives a Murivel video wall")
      set(_make_include)
    endif()
    add_custom_command(
      OUTPUT ${_man}/${_program}.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_man}
      ${_make_include}
      COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${_name}
              --version-string=${PROJECT_VERSION}
              --include=${_include} --output=${_man}/${_program}.1 $<TARGET_FILE:${_program}>
      COMMAND ${GZIP} -9nf ${_man}/${_program}.1
      DEPENDS ${_program} ${_dist}/man/commands.sh ${_dist}/man/murivel-control.h2m
      COMMENT "Manual page of ${_program}"
      VERBATIM)
    list(APPEND _manpages ${_man}/${_program}.1.gz)
  endforeach()
  add_custom_target(murivel_man ALL DEPENDS ${_manpages})
  install(FILES ${_manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man or gzip not found: no manual pages (apt-get install help2man)")
endif()

# `make package`: a Debian package for /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME murivel-control)
set(CPACK_PACKAGE_VENDOR ${MURIVEL_COMPANY})
set(CPACK_PACKAGE_CONTACT "${MURIVEL_COMPANY} <support@murivel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "program and drive a video wall of Murivel units")
set(CPACK_PACKAGE_DESCRIPTION "Murivel Control sets up and drives a video wall of up to four Murivel wall units
over RS-232 or TCP/IP: it writes, compiles and runs sequences, configures video
outputs, inputs and monitor alignment, moves files to and from the units and
shows their state. It contains the desktop program murivel-control, the
command-line tool murivel and a simulated wall unit.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MURIVEL_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The help opens in the browser and files in their programs through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
