# One static library per folder, linked only to the folders the layer table lets it use.
#
# ox_layer(name deps...)      records a row of the table (cmake/layers.cmake).
# ox_folder_library(name SOURCES portable.cpp... [WIN_SOURCES x_win.cpp...] [LIBS ...] [WIN_LIBS ...])
#   ox_<name>      the portable part: built on every preset, so the host build compiles the very
#                  same target. A source with a _posix twin is a platform backend of a portable
#                  interface: the _posix file goes here on the host, its _win twin on Windows.
#   ox_<name>_win  the part that needs Win32 (Windows presets only), on top of the portable part.

function(ox_layer name)
  set_property(GLOBAL APPEND PROPERTY OX_LAYERS ${name})
  set_property(GLOBAL PROPERTY OX_LAYER_DEPS_${name} ${ARGN})
endfunction()

include(${CMAKE_SOURCE_DIR}/cmake/layers.cmake)

function(ox_folder_library name)
  cmake_parse_arguments(L "" "" "SOURCES;WIN_SOURCES;POSIX_SOURCES;BACKEND_WIN_SOURCES;LIBS;WIN_LIBS" ${ARGN})
  get_property(known GLOBAL PROPERTY OX_LAYERS)
  if(NOT name IN_LIST known)
    message(FATAL_ERROR "Folder ${name} has no row in cmake/layers.cmake")
  endif()
  get_property(deps GLOBAL PROPERTY OX_LAYER_DEPS_${name})

  set(portable ${L_SOURCES})
  if(WIN32)
    list(APPEND portable ${L_BACKEND_WIN_SOURCES})
  else()
    list(APPEND portable ${L_POSIX_SOURCES})
  endif()
  if(portable)
    add_library(ox_${name} STATIC ${portable})
  else()
    # Nothing portable yet: an interface target keeps the table's links for the Windows part.
    add_library(ox_${name} INTERFACE)
  endif()
  set(scope PUBLIC)
  if(NOT portable)
    set(scope INTERFACE)
  else()
    ox_own_code(ox_${name})
  endif()
  target_include_directories(ox_${name} ${scope} ${CMAKE_SOURCE_DIR})
  foreach(dep ${deps})
    target_link_libraries(ox_${name} ${scope} ox_${dep})
  endforeach()
  if(L_LIBS)
    target_link_libraries(ox_${name} ${scope} ${L_LIBS})
  endif()

  if(WIN32 AND L_WIN_SOURCES)
    add_library(ox_${name}_win STATIC ${L_WIN_SOURCES})
    ox_own_code(ox_${name}_win)
    target_link_libraries(ox_${name}_win PUBLIC ox_${name})
    foreach(dep ${deps})
      target_link_libraries(ox_${name}_win PUBLIC $<TARGET_NAME_IF_EXISTS:ox_${dep}_win>)
    endforeach()
    if(L_WIN_LIBS)
      target_link_libraries(ox_${name}_win PUBLIC ${L_WIN_LIBS})
    endif()
  endif()
  # Every part, for the program and the tests, which may reach any layer.
  target_link_libraries(ox_core INTERFACE ox_${name} $<TARGET_NAME_IF_EXISTS:ox_${name}_win>)
endfunction()
