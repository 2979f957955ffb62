# nlohmann/json (Debian's nlohmann-json3-dev, header-only) as the target
# kbk_json. The headers live in the machine's /usr/include, which the
# Windows cross build must never search (glibc's headers would stand in for
# mingw's), and which natively is a system folder already: so both builds
# get a folder of their own in the build tree that holds nothing but a link
# to the library's folder. Nothing is copied.
find_path(KBK_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT KBK_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev (tools/setup.sh does)")
endif()
set(_kbk_json_dir ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${_kbk_json_dir})
if(NOT EXISTS ${_kbk_json_dir}/nlohmann)
  file(CREATE_LINK ${KBK_JSON_INCLUDE}/nlohmann ${_kbk_json_dir}/nlohmann SYMBOLIC)
endif()
add_library(kbk_json INTERFACE)
target_include_directories(kbk_json SYSTEM INTERFACE ${_kbk_json_dir})
