# The GNOME Shell extension the GNOME backend talks to, in its two forms: the legacy imports of
# GNOME Shell 43-44 and the ES modules of 45 and later. Both are assembled from one body at
# configure time, into ${MORVIK_GNOME_EXTENSIONS}/<form>/<uuid>/.
include(GNUInstallDirs)
# Cached for the tests, which load the assembled extension into a headless GNOME Shell.
set(MORVIK_GNOME_EXTENSION_UUID "brelvane@velmarin.example" CACHE INTERNAL "")
set(MORVIK_GNOME_EXTENSIONS "${CMAKE_BINARY_DIR}/gnome-shell" CACHE INTERNAL "")
set(_ext "${CMAKE_CURRENT_LIST_DIR}/extension")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${_ext}/windows.js ${_ext}/legacy-head.js ${_ext}/legacy-tail.js ${_ext}/module-head.js
  ${_ext}/module-tail.js ${_ext}/metadata.json.in)
file(READ ${_ext}/windows.js _body)

function(morvik_gnome_extension form versions)
  set(dir "${MORVIK_GNOME_EXTENSIONS}/${form}/${MORVIK_GNOME_EXTENSION_UUID}")
  file(READ ${_ext}/${form}-head.js head)
  file(READ ${_ext}/${form}-tail.js tail)
  file(WRITE ${dir}/extension.js "${head}${_body}${tail}")
  set(UUID ${MORVIK_GNOME_EXTENSION_UUID})
  set(SHELL_VERSIONS ${versions})
  configure_file(${_ext}/metadata.json.in ${dir}/metadata.json @ONLY)
endfunction()

morvik_gnome_extension(legacy [["43", "44"]])
morvik_gnome_extension(module [["45", "46", "47", "48"]])

# The form GNOME Shell loads from the shared extensions folder: the installed shell's, or the
# current one when no GNOME Shell is on the build machine. Both forms are installed beside the
# program's data, to copy by hand.
set(MORVIK_GNOME_SHELL_FORM module CACHE INTERNAL "")
find_program(MORVIK_GNOME_SHELL gnome-shell)
if(MORVIK_GNOME_SHELL)
  execute_process(COMMAND ${MORVIK_GNOME_SHELL} --version OUTPUT_VARIABLE _v ERROR_QUIET)
  if(_v MATCHES "GNOME Shell ([0-9]+)" AND CMAKE_MATCH_1 LESS 45)
    set(MORVIK_GNOME_SHELL_FORM legacy CACHE INTERNAL "")
  endif()
endif()
install(DIRECTORY ${MORVIK_GNOME_EXTENSIONS}/${MORVIK_GNOME_SHELL_FORM}/${MORVIK_GNOME_EXTENSION_UUID}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions)
install(DIRECTORY ${MORVIK_GNOME_EXTENSIONS}/legacy ${MORVIK_GNOME_EXTENSIONS}/module
        DESTINATION ${CMAKE_INSTALL_DATADIR}/brelvane/gnome-shell)
