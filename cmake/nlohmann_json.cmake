# Debian's header-only JSON library (nlohmann-json3-dev) for every preset. The MinGW compilers do
# not search /usr/include, and must not (its C headers are the host's), so the library's own folder
# is offered to them alone through a link in the build folder.
find_path(OX_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT OX_NLOHMANN_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev (scripts/install-deps.sh)")
endif()
set(_ox_json_dir ${CMAKE_BINARY_DIR}/third_party/json)
file(MAKE_DIRECTORY ${_ox_json_dir})
if(NOT EXISTS ${_ox_json_dir}/nlohmann)
  file(CREATE_LINK ${OX_NLOHMANN_JSON_INCLUDE}/nlohmann ${_ox_json_dir}/nlohmann SYMBOLIC)
endif()
add_library(ox_json INTERFACE)
target_include_directories(ox_json SYSTEM INTERFACE ${_ox_json_dir})
