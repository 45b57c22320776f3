# Installation and the Debian package: `cpack -G DEB` in the build folder writes
# pelmora_<version>_<arch>.deb with the two programs, the finalizer, the desktop entry and
# the icon. Tests, benchmarks and the eWUŚ double are not installed.
include(GNUInstallDirs)

install(TARGETS pelmora pelmora-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The finalizer is started by the program (it also carries a copy inside), not by users.
install(TARGETS pelmora-finalizer RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/pelmora)
# The web server module, loaded by the program from ../lib/pelmora when the web page starts.
install(TARGETS pelmora-web LIBRARY DESTINATION lib/pelmora)
install(FILES packaging/pelmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/pelmora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_PACKAGE_NAME pelmora)
set(CPACK_PACKAGE_VENDOR "${PELMORA_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Patient entitlement check in the NFZ eWUŚ service")
set(CPACK_PACKAGE_DESCRIPTION
    "The receptionist types a PESEL; the program validates it, asks the NFZ eWUŚ service whether the patient is insured, shows the answer and keeps it as a confirmation file, optionally uploaded by FTP or HTTP. Other desks use the same check through a built-in web page. pelmora-tool is the administrator's command-line tool.")
set(CPACK_PACKAGE_CONTACT "kontakt@pelmora.pl")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PELMORA_COMPANY_NAME} <kontakt@pelmora.pl>")
# Library dependencies come from the executables and the web module themselves (dpkg-shlibdeps),
# but libcurl is opened with dlopen on the first transfer (libcurl.so.4, OpenSSL flavour) and
# libcrypto on the first update signature check, so shlibdeps cannot see them: named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libssl3")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# Links and documents opened from the program go through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_GENERATOR DEB)
include(CPack)
