# The JSON library is Debian's header-only nlohmann-json3-dev. The cross compilers must not search
# the host's /usr/include (glibc's headers would shadow MinGW's), so the library's own folder is
# linked alone into a folder of the build tree and only that one is put on the include path.
find_path(OX_NLOHMANN_JSON_ROOT nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT OX_NLOHMANN_JSON_ROOT)
  message(FATAL_ERROR "nlohmann/json.hpp not found (scripts/install-deps.sh installs nlohmann-json3-dev)")
endif()
set(_ox_json_include ${CMAKE_BINARY_DIR}/nlohmann-json-include)
file(MAKE_DIRECTORY ${_ox_json_include})
if(NOT EXISTS ${_ox_json_include}/nlohmann)
  file(CREATE_LINK ${OX_NLOHMANN_JSON_ROOT}/nlohmann ${_ox_json_include}/nlohmann SYMBOLIC)
endif()
add_library(ox_nlohmann_json INTERFACE)
target_include_directories(ox_nlohmann_json SYSTEM INTERFACE ${_ox_json_include})
