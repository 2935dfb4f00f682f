# Test registration. Host tests run natively; Windows tests run under Wine in a throw-away 64-bit
# prefix that the fixture "wine" makes for the whole CTest run (scripts/wine-harness.sh): the 64-bit
# build's with the 64-bit loader, the 32-bit build's with Debian's 32-bit Wine, which runs them and
# the program they start as WOW64 processes in that prefix, as on 64-bit Windows.

set(OX_SHARED_DIR "${CMAKE_SOURCE_DIR}/../shared" CACHE PATH "The shared folder beside the checkout (test data)")

if(WIN32)
  if(OX_WIN64)
    set(OX_WINE_LOADER /usr/lib/wine/wine64)
  else()
    set(OX_WINE_LOADER /usr/lib/wine/wine)
  endif()
  # A display number of our own for Xvfb, stable per build folder so two checkouts do not collide.
  string(MD5 _ox_hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${_ox_hash}" 0 3 _ox_hex)
  math(EXPR _ox_display "0x${_ox_hex} % 800 + 100")
  set(OX_TEST_DISPLAY ${_ox_display} CACHE STRING "Xvfb display number used by the Wine tests")
  set(OX_WINE_STATE ${CMAKE_BINARY_DIR}/wine)
  # No Mono or Gecko installer prompts; winebrowser (Wine's road from ShellExecute to the host's
  # browser) and winemenubuilder (which writes menus and file associations into the host's home)
  # never start. The prefix carries the same in its registry (scripts/wine-harness.sh).
  set(OX_WINE_DLL_OVERRIDES "mscoree,mshtml=;winebrowser.exe,winemenubuilder.exe=d")
  set(OX_WINE_ENV
    "WINEPREFIX=${OX_WINE_STATE}/prefix"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=${OX_WINE_DLL_OVERRIDES}"
    "DISPLAY=:${OX_TEST_DISPLAY}"
    "OX_APP_DIR=C:\\ostrivex"
    "OX_TESTDATA_DIR=C:\\testdata")
  # Stand-ins for the host's browsers and xdg-open, first on the PATH of every Wine process of the
  # run: they only record that they were called (wine.host_untouched fails on any record).
  set(OX_WINE_HOST_GUARD ${OX_WINE_STATE}/host-guard)
endif()

# The properties of a Windows test run under Wine in the run's prefix.
function(ox_wine_test_properties name)
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED wine
    ENVIRONMENT "${OX_WINE_ENV}"
    ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:${OX_WINE_HOST_GUARD}"
    # Inside the prefix: the build folder has no drive letter there.
    WORKING_DIRECTORY ${OX_WINE_STATE}/prefix/drive_c
    TIMEOUT 600)
endfunction()

# ox_add_test(name SOURCES files... [WINDOWS_ONLY] [HOST_ONLY] [APP] [RUNNER command...])
#   Builds one test executable from the sources, linked with ox_core and GoogleTest, and registers
#   it as one CTest entry. Without WINDOWS_ONLY/HOST_ONLY it runs on both. APP marks tests that
#   start the program itself: they share one lock, since the program allows a single instance.
#   RUNNER: the entry runs that command with the executable's path appended instead (a script that
#   starts what the test talks to); its exit code 77 marks the test skipped.
function(ox_add_test name)
  cmake_parse_arguments(T "WINDOWS_ONLY;HOST_ONLY;APP" "" "SOURCES;LIBS;RUNNER" ${ARGN})
  if(T_WINDOWS_ONLY AND NOT WIN32)
    return()
  endif()
  if(T_HOST_ONLY AND WIN32)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  ox_own_code(${name})
  target_link_libraries(${name} PRIVATE ox_core GTest::gtest_main ${T_LIBS})
  if(T_RUNNER)
    add_test(NAME ${name} COMMAND ${T_RUNNER} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  endif()
  if(WIN32)
    ox_wine_test_properties(${name})
    if(T_APP)
      set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK ostrivex_app)
    endif()
  else()
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "OX_TESTDATA_DIR=${OX_SHARED_DIR}/testdata"
      TIMEOUT 600)
  endif()
endfunction()

# ox_add_fuzz_target(name SOURCES files... [CORPUS dir] [LIBS libs...])
#   Host only. With clang the target is a libFuzzer binary, and CTest runs it for a bounded number
#   of inputs as a smoke test; longer runs are started by hand.
function(ox_add_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  ox_own_code(${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ox_core ${F_LIBS})
  set(_args -runs=20000 -max_total_time=30)
  if(F_CORPUS)
    list(APPEND _args ${F_CORPUS})
  endif()
  add_test(NAME ${name} COMMAND ${name} ${_args})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
endfunction()

if(WIN32)
  add_test(NAME wine.setup COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-harness.sh start
    ${OX_WINE_STATE} ${OX_TEST_DISPLAY} ${OX_SHARED_DIR}/testdata
    $<TARGET_FILE:Ostrivex> $<TARGET_FILE:Ostrivex_testhooks>
    $<TARGET_FILE:OstrivexCli> $<TARGET_FILE:OstrivexCli_testhooks>
    # Test programs that run a copy of themselves as another Windows version (RunTestAs).
    $<TARGET_FILE:platform_win_tests>)
  add_test(NAME wine.cleanup COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-harness.sh stop ${OX_WINE_STATE})
  # After every Wine process of the run has ended: no stand-in of the host's browsers was called.
  add_test(NAME wine.host_untouched COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-harness.sh host-untouched ${OX_WINE_STATE})
  set_tests_properties(wine.setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 300
    ENVIRONMENT "OX_WINE_LOADER=${OX_WINE_LOADER}")
  set_tests_properties(wine.cleanup PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
  set_tests_properties(wine.host_untouched PROPERTIES FIXTURES_CLEANUP wine DEPENDS wine.cleanup TIMEOUT 60)
endif()
