# What `cmake --install` lays out under the prefix, and the Debian package
# `cpack -G DEB` makes of it:
#   bin/brelvane, bin/brelvane-reg, bin/brelvane-resize
#   libexec/brelvane/brelvane-desktop-proxy (proxy discovery's helper, run by the program)
#   libexec/brelvane/brelvane-fetch (the download helper the program starts; tools/fetch)
#   libexec/brelvane/brelvane-compositors.so (the Wayland compositors' backends the tool loads)
#   share/man/man1/brelvane-resize.1.gz
#   share/applications/brelvane.desktop
#   share/icons/hicolor/{32x32,48x48}/apps/brelvane.png
#   share/icons/hicolor/scalable/apps/brelvane.svg
include(GNUInstallDirs)

set(_morvik_resources ${PROJECT_SOURCE_DIR}/src/app/resources)

if(TARGET brelvane)
  install(TARGETS brelvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The program finds it at ../libexec/brelvane/ from its own directory.
  install(TARGETS brelvane-desktop-proxy
          RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/brelvane)
endif()
# The registry tool brelvane-reg installs itself (tools/regtool/CMakeLists.txt).
if(TARGET brelvane-resize)
  install(TARGETS brelvane-resize RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The compositors' backends, which the tool loads in Wayland sessions only.
  install(TARGETS brelvane-compositors LIBRARY DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/brelvane)
  # Debian's policy wants manual pages compressed.
  set(_morvik_man ${PROJECT_BINARY_DIR}/brelvane-resize.1.gz)
  add_custom_command(OUTPUT ${_morvik_man}
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/tools/resize/brelvane-resize.1
            ${_morvik_man}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/resize/brelvane-resize.1 VERBATIM)
  add_custom_target(brelvane_resize_man ALL DEPENDS ${_morvik_man})
  install(FILES ${_morvik_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

foreach(size 32 48)
  install(FILES ${_morvik_resources}/brelvane-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME brelvane.png)
endforeach()
install(FILES ${_morvik_resources}/brelvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_morvik_resources}/brelvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# --- Debian package -----------------------------------------------------------
set(CPACK_PACKAGE_NAME brelvane)
set(CPACK_PACKAGE_VENDOR "Velmarin Software")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Resizes other programs' windows to standard screen sizes by drag and drop")
set(CPACK_PACKAGE_DESCRIPTION
    "A small tool window listing screen sizes (640x480 to 1600x1200 and sizes of your own); drop a size onto any window to give it that size, and undo the last resize. French interface.")
set(CPACK_STRIP_FILES ON)  # strip keeps the .morvik_version section: it is allocated
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velmarin Software")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The runtime libraries the program loads, named for Debian 12; dpkg-shlibdeps,
# where present, adds every other library with its minimum version.
# libcurl4 is loaded by the download helper, which links libseccomp2.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6widgets6, libx11-6, libxtst6, libcurl4, libsqlite3-0, libseccomp2")
# Proxy discovery's helper loads libproxy when it is there (dlopen): without it the desktop's
# proxy settings are not read, nothing else is lost. Its GSettings plugin reads GNOME's.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libproxy1v5")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libproxy1-plugin-gsettings, libproxy1-plugin-kconfig")
find_program(MORVIK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MORVIK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

if(MORVIK_TESTS)
  find_program(MORVIK_DESKTOP_FILE_VALIDATE desktop-file-validate)
  if(MORVIK_DESKTOP_FILE_VALIDATE)
    add_test(NAME desktop_entry_valid
             COMMAND ${MORVIK_DESKTOP_FILE_VALIDATE} ${_morvik_resources}/brelvane.desktop)
    set_tests_properties(desktop_entry_valid PROPERTIES LABELS unit)
  endif()
endif()

include(CPack)
