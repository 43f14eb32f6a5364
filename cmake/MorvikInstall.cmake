# What `cmake --install` lays out under the prefix, and the Debian package
# `cpack -G DEB` makes of it:
#   bin/brelvane, bin/brelvane-reg, bin/brelvane-resize
#   libexec/brelvane/brelvane-desktop-proxy (proxy discovery's helper, run by the program)
#   libexec/brelvane/brelvane-fetch (the download helper the program starts; tools/fetch)
#   libexec/brelvane/brelvane-compositors.so (the Wayland compositors' backends the tool loads)
#   share/man/man1/{brelvane,brelvane-reg,brelvane-resize}.1.gz
#   share/bash-completion/completions/{brelvane-reg,brelvane-resize}
#   share/applications/brelvane.desktop
#   share/metainfo/<id>.metainfo.xml (cmake/MorvikMetainfo.cmake)
#   share/icons/hicolor/{32x32,48x48}/apps/brelvane.png
#   share/icons/hicolor/scalable/apps/brelvane.svg
#   share/doc/brelvane/{copyright,changelog.gz}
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
endif()

# morvik_gzip(<file> <out.gz>): compresses a file at build time as Debian's policy wants
# manual pages and changelogs (best compression, no name or time stamp in the header).
function(morvik_gzip file out)
  get_filename_component(name ${out} NAME)
  add_custom_command(OUTPUT ${out}
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${file} ${out}
    DEPENDS ${file} VERBATIM)
  add_custom_target(gzip_${name} ALL DEPENDS ${out})
endfunction()

# morvik_install_man(<page.1>): installs a section 1 manual page.
function(morvik_install_man page)
  get_filename_component(name ${page} NAME)
  morvik_gzip(${page} ${PROJECT_BINARY_DIR}/man/${name}.gz)
  install(FILES ${PROJECT_BINARY_DIR}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# morvik_install_completion(<tool> <file>): the tool's bash completion, where bash-completion
# loads it from on first use (also under ~/.local/share for a user's own prefix).
function(morvik_install_completion tool file)
  install(FILES ${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${tool})
endfunction()

if(TARGET brelvane)
  morvik_install_man(${_morvik_resources}/brelvane.1)
endif()
foreach(tool brelvane-resize:resize brelvane-reg:regtool)  # program:folder
  string(REPLACE ":" ";" tool ${tool})
  list(GET tool 0 _morvik_name)
  list(GET tool 1 _morvik_dir)
  if(TARGET ${_morvik_name})
    set(_morvik_dir ${PROJECT_SOURCE_DIR}/tools/${_morvik_dir})
    morvik_install_man(${_morvik_dir}/${_morvik_name}.1)
    morvik_install_completion(${_morvik_name} ${_morvik_dir}/${_morvik_name}.bash)
  endif()
endforeach()

foreach(size 32 48)
  install(FILES ${_morvik_resources}/brelvane-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME brelvane.png)
endforeach()
install(FILES ${_morvik_resources}/brelvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_morvik_resources}/brelvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The package's own documents, where Debian keeps them: the copyright and, as a native
# package's changelog, this version's entry (MorvikMetainfo.cmake gives its time, and the
# copyright its year).
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velmarin Software <packages@velmarin.example>")
set(_morvik_doc ${PROJECT_BINARY_DIR}/doc)
file(CONFIGURE OUTPUT ${_morvik_doc}/changelog CONTENT [[
brelvane (@PROJECT_VERSION@) stable; urgency=medium

  * Release @PROJECT_VERSION@.

 -- @CPACK_DEBIAN_PACKAGE_MAINTAINER@  @MORVIK_RELEASE_RFC2822@
]] @ONLY)
morvik_gzip(${_morvik_doc}/changelog ${_morvik_doc}/changelog.gz)
string(SUBSTRING ${MORVIK_RELEASE_DATE} 0 4 MORVIK_RELEASE_YEAR)
configure_file(${_morvik_resources}/copyright.in ${_morvik_doc}/copyright @ONLY)
install(FILES ${_morvik_doc}/copyright ${_morvik_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brelvane)

# --- Debian package -----------------------------------------------------------
set(CPACK_PACKAGE_NAME brelvane)
set(CPACK_PACKAGE_VENDOR "Velmarin Software")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "resizes other programs' windows to standard screen sizes by drag and drop")
set(CPACK_PACKAGE_DESCRIPTION [[
A small tool window listing screen sizes (640x480 to 1600x1200 and sizes of
your own): drop a size onto any window to give it that size, and undo the last
resize. Works under X11, and in sway, KDE Plasma and GNOME Wayland sessions.
French interface. Shows short text ads downloaded from the Internet.]])
set(CPACK_STRIP_FILES ON)  # strip keeps the .morvik_version section: it is allocated
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.velmarin.example/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Control files with the modes Debian's policy asks for, and the directories CPack makes
# itself as 0755 as the installed ones (root CMakeLists.txt) whatever the umask.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
# The libraries the executables link, named as the release that builds the package names
# them (libqt6core6 on Debian 12, libqt6core6t64 on 13), with their minimum versions. Those
# loaded at run time are named by morvik_dlopen_dependency below.
find_program(MORVIK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MORVIK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "No dpkg-shlibdeps (dpkg-dev): a Debian package made here names no libraries")
endif()
# morvik_dlopen_dependency(<soname> <var>): the dependency on a library that a program loads
# by name at run time (dlopen), which dpkg-shlibdeps cannot see: the package that holds the
# soname here, with the minimum version its shlibs file gives, as dpkg-shlibdeps would write
# it. Empty when the library or the package is not found.
function(morvik_dlopen_dependency soname var)
  set(dependency "")
  find_library(library NAMES ${soname} NO_CACHE)
  find_program(dpkg_query dpkg-query NO_CACHE)
  if(library AND dpkg_query)
    get_filename_component(real ${library} REALPATH)
    execute_process(COMMAND ${dpkg_query} -S ${library} ${real}
                    OUTPUT_VARIABLE owner ERROR_QUIET)
    if(owner MATCHES "^([^:, ]+)(:[^:, ]+)?: ")
      set(package ${CMAKE_MATCH_1}${CMAKE_MATCH_2})
      set(dependency ${CMAKE_MATCH_1})
      execute_process(COMMAND ${dpkg_query} --control-path ${package} shlibs
                      OUTPUT_VARIABLE shlibs OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      string(REGEX REPLACE "^(.*)\\.so\\.(.*)$" "\\1 \\2 " key ${soname})
      if(EXISTS "${shlibs}")
        file(STRINGS ${shlibs} lines REGEX "^${key}")
        if(lines)
          list(GET lines 0 line)
          string(REPLACE "${key}" "" dependency "${line}")
        endif()
      endif()
    endif()
  endif()
  if(NOT dependency)
    message(STATUS "No Debian package found for ${soname}: the package will not name it")
  endif()
  set(${var} "${dependency}" PARENT_SCOPE)
endfunction()

# The download helper loads libcurl, which the downloads need (platform/net/curl_p.h).
morvik_dlopen_dependency(libcurl.so.4 CPACK_DEBIAN_PACKAGE_DEPENDS)
# Proxy discovery's helper loads libproxy when it is there: without it the desktop's proxy
# settings are not read, nothing else is lost.
morvik_dlopen_dependency(libproxy.so.1 CPACK_DEBIAN_PACKAGE_RECOMMENDS)
# Before libproxy 0.5 its desktop modules were packages of their own: the GSettings one reads
# GNOME's settings, the KConfig one KDE's. From 0.5 on they are part of the library.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(MORVIK_LIBPROXY_PKG QUIET libproxy-1.0)
endif()
if(MORVIK_LIBPROXY_PKG_FOUND AND MORVIK_LIBPROXY_PKG_VERSION VERSION_LESS 0.5)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libproxy1-plugin-gsettings, libproxy1-plugin-kconfig")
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
