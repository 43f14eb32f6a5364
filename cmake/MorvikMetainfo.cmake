# The software centres' description of the program (AppStream metainfo), its release entry
# and the screenshot it points to.
#
#   MORVIK_APPSTREAM_ID    the component id; the file is <id>.metainfo.xml
#   MORVIK_METAINFO        that file in the build tree, installed to share/metainfo/
#   MORVIK_RELEASE_DATE    the date of this version (YYYY-MM-DD): $SOURCE_DATE_EPOCH, else the
#                          last commit's date, else today
#   MORVIK_RELEASE_RFC2822 the same time as the package changelog writes it
#   target screenshot      the main window of the real program under Xvfb, as the PNG the
#                          metainfo's screenshot URL serves; part of the build when Xvfb,
#                          xdotool and ImageMagick's import are there (MORVIK_SCREENSHOT)
include(GNUInstallDirs)

set(MORVIK_APPSTREAM_ID example.velmarin.Brelvane)
set(MORVIK_SCREENSHOT_URL
    "https://www.velmarin.example/brelvane/screenshots/brelvane-${PROJECT_VERSION}.png")

# The release's time: $SOURCE_DATE_EPOCH, else the last commit's, else now.
set(_morvik_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT _morvik_epoch MATCHES "^[0-9]+$")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE _morvik_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT _morvik_epoch MATCHES "^[0-9]+$")
    string(TIMESTAMP _morvik_epoch "%s" UTC)
  endif()
endif()
# string(TIMESTAMP) formats the time SOURCE_DATE_EPOCH names.
set(_morvik_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${_morvik_epoch})
string(TIMESTAMP MORVIK_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP MORVIK_RELEASE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(_morvik_saved_epoch STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
else()
  set(ENV{SOURCE_DATE_EPOCH} ${_morvik_saved_epoch})
endif()

set(MORVIK_METAINFO ${PROJECT_BINARY_DIR}/metainfo/${MORVIK_APPSTREAM_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/src/app/resources/brelvane.metainfo.xml.in
               ${MORVIK_METAINFO} @ONLY)
install(FILES ${MORVIK_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

if(TARGET brelvane)
  find_program(MORVIK_XVFB Xvfb)
  find_program(MORVIK_XDOTOOL xdotool)
  find_program(MORVIK_IMPORT import)
  if(MORVIK_XVFB AND MORVIK_XDOTOOL AND MORVIK_IMPORT)
    set(_morvik_screenshot_default ON)
  else()
    set(_morvik_screenshot_default OFF)
  endif()
  option(MORVIK_SCREENSHOT "Take the metainfo's screenshot of the main window under Xvfb"
         ${_morvik_screenshot_default})
  if(MORVIK_SCREENSHOT)
    set(MORVIK_SCREENSHOT_FILE ${PROJECT_BINARY_DIR}/metainfo/brelvane-${PROJECT_VERSION}.png)
    add_custom_command(OUTPUT ${MORVIK_SCREENSHOT_FILE}
      COMMAND ${PROJECT_SOURCE_DIR}/cmake/screenshot.sh $<TARGET_FILE:brelvane>
              ${MORVIK_SCREENSHOT_FILE}
      DEPENDS brelvane ${PROJECT_SOURCE_DIR}/cmake/screenshot.sh
      COMMENT "Screenshot of the main window under Xvfb" VERBATIM)
    add_custom_target(screenshot ALL DEPENDS ${MORVIK_SCREENSHOT_FILE})
  else()
    message(STATUS "No screenshot of the main window: needs Xvfb, xdotool and import")
  endif()
endif()
