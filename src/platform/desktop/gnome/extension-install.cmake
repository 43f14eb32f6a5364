# Installs the GNOME Shell extension for the prefix the install is made to (cmake --install
# --prefix P honoured): the extension serves only the programs it names, so they are named at
# their installed place. Set before it: MORVIK_GNOME_TEMPLATES (the assembled forms, placeholders
# in), MORVIK_GNOME_UUID, MORVIK_GNOME_FORM (auto, legacy or module), MORVIK_GNOME_BINDIR and
# MORVIK_GNOME_DATADIR (relative to the prefix).
#
#   share/brelvane/gnome-shell/<uuid>.<form>.shell-extension.zip    both forms, as zips
#   share/brelvane/gnome-shell/<form>/<uuid>/                       both forms, as folders
#   share/gnome-shell/extensions/<uuid>/                            the running shell's form
set(MORVIK_GNOME_PACK_INCLUDED TRUE)
include(${CMAKE_CURRENT_LIST_DIR}/extension-pack.cmake)

set(_prefix "${CMAKE_INSTALL_PREFIX}")
set(_root "$ENV{DESTDIR}${_prefix}")
morvik_gnome_programs(_programs ${_prefix}/${MORVIK_GNOME_BINDIR})
set(_ours "${_root}/${MORVIK_GNOME_DATADIR}/brelvane/gnome-shell")
foreach(_form legacy module)
  message(STATUS "Installing: ${_ours}/${_form}/${MORVIK_GNOME_UUID}")
  morvik_gnome_fill(${MORVIK_GNOME_TEMPLATES}/${_form} ${_ours}/${_form}/${MORVIK_GNOME_UUID}
                    "${_programs}" "")
  message(STATUS "Installing: ${_ours}/${MORVIK_GNOME_UUID}.${_form}.shell-extension.zip")
  morvik_gnome_zip(${_ours}/${_form}/${MORVIK_GNOME_UUID}
                   ${_ours}/${MORVIK_GNOME_UUID}.${_form}.shell-extension.zip)
endforeach()

# The form of the GNOME Shell installed here (43 and 44: legacy; 45 and later: module).
set(_form ${MORVIK_GNOME_FORM})
if(_form STREQUAL "auto")
  set(_form module)
  find_program(_shell gnome-shell)
  if(_shell)
    execute_process(COMMAND ${_shell} --version OUTPUT_VARIABLE _v ERROR_QUIET)
  endif()
  if(_v MATCHES "GNOME Shell ([0-9]+)")
    if(CMAKE_MATCH_1 LESS 45)
      set(_form legacy)
    endif()
  else()
    message(NOTICE "No GNOME Shell here: the extension's form for GNOME 45 and later is "
                   "installed; for GNOME 43 or 44 install "
                   "${_prefix}/${MORVIK_GNOME_DATADIR}/brelvane/gnome-shell/"
                   "${MORVIK_GNOME_UUID}.legacy.shell-extension.zip (gnome-extensions install).")
  endif()
endif()
set(_shared "${_prefix}/${MORVIK_GNOME_DATADIR}/gnome-shell/extensions")
message(STATUS "Installing: $ENV{DESTDIR}${_shared}/${MORVIK_GNOME_UUID} (${_form})")
file(REMOVE_RECURSE "$ENV{DESTDIR}${_shared}/${MORVIK_GNOME_UUID}")
file(COPY ${_ours}/${_form}/${MORVIK_GNOME_UUID} DESTINATION "$ENV{DESTDIR}${_shared}")

# GNOME Shell reads extensions from the user's folder and from gnome-shell/extensions under
# each folder of XDG_DATA_DIRS (by default /usr/local/share and /usr/share): anywhere else the
# installed folder is never seen.
set(_dirs "$ENV{XDG_DATA_DIRS}")
if(_dirs STREQUAL "")
  set(_dirs "/usr/local/share:/usr/share")
endif()
string(REPLACE ":" ";" _dirs "${_dirs}")
list(APPEND _dirs "$ENV{HOME}/.local/share")
set(_seen FALSE)
foreach(_d IN LISTS _dirs)
  if(_d AND "${_prefix}/${MORVIK_GNOME_DATADIR}" STREQUAL "${_d}")
    set(_seen TRUE)
  endif()
endforeach()
if(NOT _seen)
  message(NOTICE "GNOME Shell does not read extensions from ${_shared}. To use Brelvane under "
                 "GNOME, install the extension for your user with:\n"
                 "  gnome-extensions install --force ${_prefix}/${MORVIK_GNOME_DATADIR}/brelvane/"
                 "gnome-shell/${MORVIK_GNOME_UUID}.${_form}.shell-extension.zip\n"
                 "  gnome-extensions enable ${MORVIK_GNOME_UUID}\n"
                 "then log out and in again.")
endif()
