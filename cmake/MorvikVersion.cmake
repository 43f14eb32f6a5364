# The program file's version information, written from one place: the root
# project's VERSION (major.minor.release.build) and the texts below.
#
# morvik_add_version_block(<target> [FILE_DESCRIPTION <text>] [ORIGINAL_FILENAME <text>])
#   Generates a source that defines the version block (layout in
#   src/platform/shell/versionblock.h) in the ELF section ".morvik_version"
#   and adds it to <target>, an executable. The file version is the project's
#   VERSION with four parts ("1.0.0.39"); the product version keeps its major
#   and minor parts only ("1.0.0.0"). The two options replace the texts of a
#   program other than the main one.

set(MORVIK_VERSION_COMPANY_NAME "Velmarin Software")
set(MORVIK_VERSION_INTERNAL_NAME "Morvik")
set(MORVIK_VERSION_LEGAL_COPYRIGHT "Copyright © Velmarin Software. All rights reserved.")
set(MORVIK_VERSION_LEGAL_TRADEMARKS "")
set(MORVIK_VERSION_COMMENTS "Built with Qt, SQLite and libcurl.")

function(morvik_add_version_block target)
  cmake_parse_arguments(ARG "" "FILE_DESCRIPTION;ORIGINAL_FILENAME" "" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "morvik_add_version_block: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()

  # Missing parts of the project's version count as 0; each part is 16 bits
  # wide in the fixed version numbers.
  set(parts)
  foreach(p MAJOR MINOR PATCH TWEAK)
    set(v "${CMAKE_PROJECT_VERSION_${p}}")
    if(v STREQUAL "")
      set(v 0)
    endif()
    if(v GREATER 65535)
      message(FATAL_ERROR "Version part ${p} (${v}) does not fit in 16 bits")
    endif()
    list(APPEND parts ${v})
  endforeach()
  list(GET parts 0 VB_MAJOR)
  list(GET parts 1 VB_MINOR)
  list(GET parts 2 VB_RELEASE)
  list(GET parts 3 VB_BUILD)

  set(VB_TARGET ${target})
  set(VB_COMPANY_NAME "${MORVIK_VERSION_COMPANY_NAME}")
  set(VB_FILE_DESCRIPTION "${CMAKE_PROJECT_NAME}")
  if(DEFINED ARG_FILE_DESCRIPTION)
    set(VB_FILE_DESCRIPTION "${ARG_FILE_DESCRIPTION}")
  endif()
  set(VB_FILE_VERSION "${VB_MAJOR}.${VB_MINOR}.${VB_RELEASE}.${VB_BUILD}")
  set(VB_INTERNAL_NAME "${MORVIK_VERSION_INTERNAL_NAME}")
  set(VB_LEGAL_COPYRIGHT "${MORVIK_VERSION_LEGAL_COPYRIGHT}")
  set(VB_LEGAL_TRADEMARKS "${MORVIK_VERSION_LEGAL_TRADEMARKS}")
  set(VB_ORIGINAL_FILENAME "${MORVIK_VERSION_INTERNAL_NAME}")
  if(DEFINED ARG_ORIGINAL_FILENAME)
    set(VB_ORIGINAL_FILENAME "${ARG_ORIGINAL_FILENAME}")
  endif()
  set(VB_PRODUCT_NAME "${CMAKE_PROJECT_NAME}")
  set(VB_PRODUCT_VERSION "${VB_MAJOR}.${VB_MINOR}.0.0")
  set(VB_COMMENTS "${MORVIK_VERSION_COMMENTS}")

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/MorvikVersionBlock.cpp.in ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endfunction()
