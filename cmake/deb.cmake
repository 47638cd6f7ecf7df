# `make deb`: a Debian package made by CPack of the programs, their manual
# pages (compressed, as Debian has them), the systemd unit, the sysusers.d
# entry of the tandem user, /etc/tandem/ with DONTSHOW.TXT and the unit's
# settings (conffiles, kept when changed), the copyright and changelog, and
# maintainer scripts that keep the settings stored in an installed tandem.
# Its files are a component of their own, outside a plain `cmake --install`
# (`make install` is unchanged); the manual pages' plain copies are the
# "manual" component.
set(TANDEM_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(TANDEM_DEB_STAGE ${CMAKE_BINARY_DIR}/deb-files)
set(TANDEM_DEB_VERSION ${PROJECT_VERSION})
# Who built the package (the Maintainer field and the changelog's signature):
# whoever makes it may name themselves.
set(TANDEM_DEB_MAINTAINER "Tandem's developers <tandem@example.org>" CACHE STRING "The Debian package's maintainer")
configure_file(${TANDEM_PACKAGING}/changelog ${TANDEM_DEB_STAGE}/changelog @ONLY)

set(TANDEM_DEB_COMPRESSED)
foreach(page tandem actfix gabsim)
  list(APPEND TANDEM_DEB_COMPRESSED ${TANDEM_DEB_STAGE}/${page}.1.gz)
  add_custom_command(OUTPUT ${TANDEM_DEB_STAGE}/${page}.1.gz
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/docs/man/${page}.1 > ${TANDEM_DEB_STAGE}/${page}.1.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page}.1 VERBATIM)
endforeach()
add_custom_command(OUTPUT ${TANDEM_DEB_STAGE}/changelog.gz
  COMMAND gzip -9n -c ${TANDEM_DEB_STAGE}/changelog > ${TANDEM_DEB_STAGE}/changelog.gz
  DEPENDS ${TANDEM_DEB_STAGE}/changelog VERBATIM)
add_custom_target(deb_files DEPENDS ${TANDEM_DEB_COMPRESSED} ${TANDEM_DEB_STAGE}/changelog.gz)

install(FILES ${TANDEM_DEB_COMPRESSED} DESTINATION share/man/man1 COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${TANDEM_DEB_STAGE}/changelog.gz ${TANDEM_PACKAGING}/copyright
  DESTINATION share/doc/tandem COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${TANDEM_PACKAGING}/sysusers.conf DESTINATION lib/sysusers.d RENAME tandem.conf
  COMPONENT package EXCLUDE_FROM_ALL)
# Debian 12 keeps units in /lib/systemd/system.
install(FILES ${TANDEM_PACKAGING}/tandem.service DESTINATION /lib/systemd/system COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${TANDEM_PACKAGING}/DONTSHOW.TXT ${TANDEM_PACKAGING}/tandem.conf DESTINATION /etc/tandem
  COMPONENT package EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tandem)
set(CPACK_PACKAGE_VERSION ${TANDEM_DEB_VERSION})
set(CPACK_PACKAGE_CONTACT "${TANDEM_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "link between a GAB teleconference and another BBS")
set(CPACK_PACKAGE_DESCRIPTION "Tandem joins a multi-node GAB teleconference as one more node and links it
to a teleconference on another BBS over a serial device, TCP, telnet, RFC 2217,
answered callers or an IRC channel, with a full-screen status screen or as a
systemd service.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${TANDEM_PACKAGING}/conffiles ${TANDEM_PACKAGING}/preinst ${TANDEM_PACKAGING}/postinst)
include(CPack)
# The package test makes the package from the build.
list(APPEND TANDEM_TEST_DEPENDENCIES deb_files)
