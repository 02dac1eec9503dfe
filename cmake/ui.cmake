# The Qt desktop program.
find_package(Qt6 6.4 QUIET COMPONENTS Widgets Network)
if(NOT Qt6_FOUND)
  message(WARNING "Qt 6 not found: the desktop program is not built (run scripts/install-deps.sh)")
  set(BEXO_BUILD_UI OFF CACHE BOOL "" FORCE)
  return()
endif()
file(GLOB_RECURSE BEXO_UI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/ui/*.cpp)
if(NOT BEXO_UI_SOURCES OR NOT EXISTS ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
  set(BEXO_BUILD_UI OFF)
  return()
endif()
set(CMAKE_AUTOMOC ON)
add_library(bexo_ui STATIC ${BEXO_UI_SOURCES})
target_link_libraries(bexo_ui PUBLIC bexo_model Qt6::Widgets)
# The media player: Qt Multimedia (its GStreamer back end plays through the plugins install-deps.sh adds).
find_package(Qt6 6.4 REQUIRED COMPONENTS Multimedia)
target_link_libraries(bexo_ui PUBLIC Qt6::Multimedia)
# The update check: Qt Network, and nlohmann-json for its --json.
target_link_libraries(bexo_ui PUBLIC Qt6::Network nlohmann_json::nlohmann_json)
add_executable(bexo ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
target_link_libraries(bexo PRIVATE bexo_ui)
# The application icon, built in for the window and the about box.
qt_add_resources(bexo "icons" PREFIX "/icons" BASE ${CMAKE_SOURCE_DIR}/data/icons
  FILES ${CMAKE_SOURCE_DIR}/data/icons/48/org.bexo.Bexo.png ${CMAKE_SOURCE_DIR}/data/icons/128/org.bexo.Bexo.png
        ${CMAKE_SOURCE_DIR}/data/icons/256/org.bexo.Bexo.png)
# The search window's search timed over a folder, for bench/search (a benchmark, not a test).
add_executable(bench_search_window ${CMAKE_SOURCE_DIR}/bench/search/bench_search_window.cpp)
target_link_libraries(bench_search_window PRIVATE bexo_ui)
# The duplicates manager shows a file in the file manager over D-Bus where Qt has it.
find_package(Qt6 6.4 QUIET COMPONENTS DBus)
if(TARGET Qt6::DBus)
  target_link_libraries(bexo_ui PUBLIC Qt6::DBus)
  target_compile_definitions(bexo_ui PRIVATE BEXO_HAVE_DBUS=1)
endif()

# The tag editor's benchmark (bench/editor/run.sh), not a test.
add_executable(bench_editor ${CMAKE_SOURCE_DIR}/bench/editor/bench_editor.cpp)
target_link_libraries(bench_editor PRIVATE bexo_ui)

# The frame explorer from selecting a frame to its first dump lines (bench/views/run.sh), not a test.
add_executable(bench_views_window ${CMAKE_SOURCE_DIR}/bench/views/bench_views_window.cpp)
target_link_libraries(bench_views_window PRIVATE bexo_ui)
