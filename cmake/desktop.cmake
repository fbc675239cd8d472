# The desktop program `velmarind`: GTK 3 windows with WebKitGTK 4.1 views and a
# tray icon. The packaged configuration (app/), the application icon and the
# built front end (web/dist, gzipped) are embedded at build time.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)

set(VELMARIND_APP_CONFIG ${CMAKE_SOURCE_DIR}/app/app-config.json)
# Window and tray icons are shown at 256 pixels at most; the 1,024-pixel icon
# decoded takes 4 MB in each place that holds it.
set(VELMARIND_APP_ICON ${CMAKE_SOURCE_DIR}/icons/256x256.png)

# Build step that writes the embedded context of one executable.
add_executable(velmarind-generate-context
  src/platform/gtk/generate_context.cpp src/platform/gtk/packaged_config.cpp)
target_include_directories(velmarind-generate-context PRIVATE src)
target_link_libraries(velmarind-generate-context PRIVATE PkgConfig::GIO nlohmann_json::nlohmann_json)

file(GLOB DESKTOP_SOURCES CONFIGURE_DEPENDS src/platform/gtk/*.cpp)
list(FILTER DESKTOP_SOURCES EXCLUDE REGEX "/generate_context\\.cpp$")
add_library(velmarind_desktop STATIC ${DESKTOP_SOURCES})
target_link_libraries(velmarind_desktop PUBLIC
  velmarind_core PkgConfig::GTK3 PkgConfig::WEBKITGTK PkgConfig::APPINDICATOR)

# velmarind_desktop_program(<target> <front-end folder>): an executable of the
# desktop program serving the given built front end. The generator runs on
# every build and rewrites its outputs only when they change.
function(velmarind_desktop_program target dist_dir)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_context)
  string(MAKE_C_IDENTIFIER "velmarind_context_${target}" symbol)
  add_custom_target(${target}_context
    COMMAND velmarind-generate-context
      --config ${VELMARIND_APP_CONFIG} --icon ${VELMARIND_APP_ICON} --dist ${dist_dir}
      --source ${out}.cpp --blob ${out}.bin --symbol ${symbol}
    BYPRODUCTS ${out}.cpp ${out}.bin
    DEPENDS velmarind-generate-context
    COMMENT "Embedding ${dist_dir} into ${target}"
    VERBATIM)
  set_source_files_properties(${out}.cpp PROPERTIES GENERATED TRUE OBJECT_DEPENDS ${out}.bin)
  add_executable(${target} ${CMAKE_SOURCE_DIR}/src/main.cpp ${out}.cpp)
  # The model download runs the checker from the program's own folder.
  add_dependencies(${target} ${target}_context velmarind-model-check)
  target_link_libraries(${target} PRIVATE velmarind_desktop)
endfunction()

velmarind_desktop_program(velmarind ${CMAKE_SOURCE_DIR}/web/dist)

