# Fills in an assembled extension (a folder holding extension.js with its placeholders and
# metadata.json) for one place of the programs, and packs it as the zip that
# extensions.gnome.org and `gnome-extensions install` take (the two files at the top).
#
#   morvik_gnome_fill(<template folder> <out folder> "<program>;..." "<build folder>/;...")
#   morvik_gnome_zip(<folder> <zip>)
#
# Run as a script (cmake -P) with TEMPLATE, OUT, BINDIR (where the programs are installed) and
# ZIP set, it fills in for the installed programs only and packs.

function(morvik_gnome_quoted out)
  set(list "")
  foreach(item IN LISTS ARGN)
    if(list)
      string(APPEND list ", ")
    endif()
    string(APPEND list "'${item}'")
  endforeach()
  set(${out} "${list}" PARENT_SCOPE)
endfunction()

function(morvik_gnome_fill template out programs folders)
  file(READ ${template}/extension.js text)
  morvik_gnome_quoted(p ${programs})
  morvik_gnome_quoted(f ${folders})
  string(REPLACE "@BRELVANE_PROGRAMS@" "${p}" text "${text}")
  string(REPLACE "@BRELVANE_PROGRAM_FOLDERS@" "${f}" text "${text}")
  file(MAKE_DIRECTORY ${out})
  file(WRITE ${out}/extension.js "${text}")
  file(COPY_FILE ${template}/metadata.json ${out}/metadata.json ONLY_IF_DIFFERENT)
endfunction()

# Brelvane's programs that call the extension, installed in `bindir`.
function(morvik_gnome_programs out bindir)
  set(${out} "${bindir}/brelvane;${bindir}/brelvane-resize" PARENT_SCOPE)
endfunction()

function(morvik_gnome_zip folder zip)
  file(REMOVE ${zip})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip extension.js metadata.json
                  WORKING_DIRECTORY ${folder} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot pack ${folder} into ${zip}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND NOT MORVIK_GNOME_PACK_INCLUDED)
  morvik_gnome_programs(programs ${BINDIR})
  morvik_gnome_fill(${TEMPLATE} ${OUT} "${programs}" "")
  morvik_gnome_zip(${OUT} ${ZIP})
endif()
