# Installation layout (relative to the prefix; the Debian package uses /usr):
#   bin/velmarind, bin/velmarind-model-check   the program finds the checker beside itself
#   lib/velmarind/                             the recognizer's libraries; both programs carry
#                                              the run path $ORIGIN/../lib/velmarind, so linked
#                                              or loaded later by name, they are found there
#   share/applications/, share/icons/hicolor/  desktop entry and icons
#   share/doc/velmarind/fonts/                 licences of the fonts embedded with the page
# velmarind-host is not installed: it serves tests and automation from the build tree.
include(GNUInstallDirs)

set(VELMARIND_PRIVATE_LIBDIR lib/velmarind)
file(RELATIVE_PATH libdir_from_bindir
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${VELMARIND_PRIVATE_LIBDIR})

set(installed_programs velmarind-model-check)
if(TARGET velmarind)
  list(PREPEND installed_programs velmarind)
endif()
set_target_properties(${installed_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${libdir_from_bindir}")
install(TARGETS ${installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${SHERPA_ONNX_LIBRARIES} DESTINATION ${VELMARIND_PRIVATE_LIBDIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(FILES src/platform/gtk/com.halvyn.velmarind.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 64 128 256 512)
  if(EXISTS ${CMAKE_SOURCE_DIR}/icons/${size}x${size}.png)
    install(FILES icons/${size}x${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME com.halvyn.velmarind.png)
  endif()
endforeach()

# The page embeds these font families; their licence travels with every copy.
foreach(family bangers dm-sans manrope montserrat)
  set(font_licence ${CMAKE_SOURCE_DIR}/web/node_modules/@fontsource/${family}/LICENSE)
  if(NOT EXISTS ${font_licence})
    message(FATAL_ERROR "Font licence ${font_licence} is missing: run scripts/install-deps")
  endif()
  install(FILES ${font_licence} DESTINATION ${CMAKE_INSTALL_DOCDIR}/fonts RENAME ${family}.LICENSE)
endforeach()

# The Debian package (`make package`): name, version and summary from the
# packaged configuration; library dependencies found by dpkg-shlibdeps.
file(READ ${CMAKE_SOURCE_DIR}/app/app-config.json app_config)
string(JSON CPACK_PACKAGE_NAME GET "${app_config}" packageName)
string(JSON CPACK_PACKAGE_VERSION GET "${app_config}" version)
string(JSON CPACK_PACKAGE_DESCRIPTION_SUMMARY GET "${app_config}" description)
set(CPACK_PACKAGE_DESCRIPTION
  "Listens to both sides of a call (microphone and system playback), transcribes them live and
suggests a short reply from a language model, grounded in your company knowledge or, for mock
interviews, your target role and resume. Keeps a local call history.")
set(VELMARIND_PACKAGE_MAINTAINER "Velmarind developers <velmarind@halvyn.invalid>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${VELMARIND_PACKAGE_MAINTAINER}")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${VELMARIND_PRIVATE_LIBDIR})
# Not linked, but the microphone goes through GStreamer (pulsesrc is in -good).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio, gnome-keyring | keepassxc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
