# kxhost live: an HTTP server (cpp-httplib, found with pkg-config) over the
# acquisition loop, with its page built into the program. A build without
# cpp-httplib or libpng (a cross build for Windows) has a live command that
# says so.
if(PKG_CONFIG_FOUND AND NOT CMAKE_CROSSCOMPILING)
  pkg_check_modules(CPPHTTPLIB QUIET IMPORTED_TARGET cpp-httplib)
endif()
if(CPPHTTPLIB_FOUND AND PNG_FOUND)
  set(KX_LIVE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/live)
  set(KX_LIVE_PAGE_FILES index.html live.css live.js)
  list(TRANSFORM KX_LIVE_PAGE_FILES PREPEND ${KX_LIVE_DIR}/page/ OUTPUT_VARIABLE KX_LIVE_PAGE_PATHS)
  # Passed as one argument: a list's semicolons would end the command in the shell.
  string(REPLACE ";" "," KX_LIVE_PAGE_LIST "${KX_LIVE_PAGE_FILES}")
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/live_page_files.cpp
    COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${KX_LIVE_DIR}/page -DFILES=${KX_LIVE_PAGE_LIST}
            -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/live_page_files.cpp -P ${KX_LIVE_DIR}/embed_page.cmake
    DEPENDS ${KX_LIVE_PAGE_PATHS} ${KX_LIVE_DIR}/embed_page.cmake
    COMMENT "Building the live page into kxhost" VERBATIM)
  target_sources(kxhost PRIVATE
    live/live_command.cpp live/live_server.cpp live/live_loop.cpp live/live_pipeline.cpp live/live_camera.cpp
    live/live_render.cpp live/live_detector.cpp live/png_stream.cpp live/guarded_stream.cpp
    ${CMAKE_CURRENT_BINARY_DIR}/live_page_files.cpp)
  target_include_directories(kxhost PRIVATE ${KX_LIVE_DIR})
  target_link_libraries(kxhost PRIVATE PkgConfig::CPPHTTPLIB PNG::PNG)
  set(KX_HAVE_LIVE ON PARENT_SCOPE)
else()
  target_sources(kxhost PRIVATE live/live_unavailable.cpp)
endif()
