# The GNOME Shell extension the GNOME backend talks to, in its two forms: the legacy imports of
# GNOME Shell 43-44 and the ES modules of 45 and later, each assembled from one body
# (extension/caller.js and extension/windows.js between the form's head and tail).
#
#   ${MORVIK_GNOME_EXTENSIONS}/<form>/<uuid>/           for the tests: serves the programs at
#                                                       their installed place and the build tree's
#   ${MORVIK_GNOME_EXTENSIONS}/<uuid>.<form>.shell-extension.zip
#                                                       the store's zips (target
#                                                       gnome_extension_zips), for the configured
#                                                       prefix
#   ${MORVIK_GNOME_EXTENSIONS}/probe/<form>/<uuid>/     the tests' probe (tests/support/gnome-probe)
#
# Installed by extension-install.cmake, for the prefix given at install time.
include(GNUInstallDirs)
set(MORVIK_GNOME_EXTENSION_UUID "brelvane@velmarin.example" CACHE INTERNAL "")
set(MORVIK_GNOME_PROBE_UUID "brelvane-test-probe@velmarin.example" CACHE INTERNAL "")
set(MORVIK_GNOME_EXTENSIONS "${CMAKE_BINARY_DIR}/gnome-shell" CACHE INTERNAL "")
set(MORVIK_GNOME_SHELL_FORM auto CACHE STRING
    "The extension's form installed into share/gnome-shell/extensions: auto (the installed GNOME Shell's), legacy (43-44) or module (45 and later)")
set_property(CACHE MORVIK_GNOME_SHELL_FORM PROPERTY STRINGS auto legacy module)
set(MORVIK_GNOME_VERSIONS_legacy [["43", "44"]])
set(MORVIK_GNOME_VERSIONS_module [["45", "46", "47", "48", "49", "50", "51"]])

set(_ext "${CMAKE_CURRENT_LIST_DIR}/extension")
set(_probe "${PROJECT_SOURCE_DIR}/tests/support/gnome-probe")
set(_templates "${CMAKE_BINARY_DIR}/gnome-shell-templates")
set(MORVIK_GNOME_PACK_INCLUDED TRUE)
include(${CMAKE_CURRENT_LIST_DIR}/extension-pack.cmake)

# Writes <out>/extension.js (the form's head, the bodies, the tail) and <out>/metadata.json.
function(morvik_gnome_assemble out form uuid metadata tail)
  set(text "")
  foreach(part ${_ext}/${form}-head.js ${ARGN} ${tail})
    file(READ ${part} piece)
    string(APPEND text "${piece}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${part})
  endforeach()
  file(MAKE_DIRECTORY ${out})
  file(WRITE ${out}/extension.js.new "${text}")
  file(COPY_FILE ${out}/extension.js.new ${out}/extension.js ONLY_IF_DIFFERENT)
  file(REMOVE ${out}/extension.js.new)
  set(UUID ${uuid})
  set(SHELL_VERSIONS ${MORVIK_GNOME_VERSIONS_${form}})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${metadata})
  configure_file(${metadata} ${out}/metadata.json @ONLY)
endfunction()

morvik_gnome_programs(_installed ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR})
set(_zips "")
foreach(form legacy module)
  morvik_gnome_assemble(${_templates}/${form} ${form} ${MORVIK_GNOME_EXTENSION_UUID}
                        ${_ext}/metadata.json.in ${_ext}/${form}-tail.js
                        ${_ext}/caller.js ${_ext}/windows.js)
  morvik_gnome_fill(${_templates}/${form}
                    ${MORVIK_GNOME_EXTENSIONS}/${form}/${MORVIK_GNOME_EXTENSION_UUID}
                    "${_installed}" "${CMAKE_BINARY_DIR}/")
  morvik_gnome_assemble(${MORVIK_GNOME_EXTENSIONS}/probe/${form}/${MORVIK_GNOME_PROBE_UUID}
                        ${form} ${MORVIK_GNOME_PROBE_UUID} ${_probe}/metadata.json.in
                        ${_probe}/${form}-tail.js ${_probe}/probe.js)
  set(zip ${MORVIK_GNOME_EXTENSIONS}/${MORVIK_GNOME_EXTENSION_UUID}.${form}.shell-extension.zip)
  add_custom_command(
    OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${_templates}/${form}
            -DOUT=${CMAKE_BINARY_DIR}/gnome-shell-store/${form}
            -DBINDIR=${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} -DZIP=${zip}
            -P ${CMAKE_CURRENT_LIST_DIR}/extension-pack.cmake
    DEPENDS ${_templates}/${form}/extension.js ${_templates}/${form}/metadata.json
            ${CMAKE_CURRENT_LIST_DIR}/extension-pack.cmake
    COMMENT "Packing the GNOME Shell extension (${form})")
  list(APPEND _zips ${zip})
endforeach()
add_custom_target(gnome_extension_zips ALL DEPENDS ${_zips})

install(CODE "
  set(MORVIK_GNOME_TEMPLATES \"${_templates}\")
  set(MORVIK_GNOME_UUID \"${MORVIK_GNOME_EXTENSION_UUID}\")
  set(MORVIK_GNOME_FORM \"${MORVIK_GNOME_SHELL_FORM}\")
  set(MORVIK_GNOME_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(MORVIK_GNOME_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/extension-install.cmake)
