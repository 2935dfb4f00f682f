# SQLite comes from Debian's sqlite3 source package: scripts/build-sqlite.sh turns it into the
# amalgamation once and caches it outside the repository.
set(OX_SQLITE_DIR "" CACHE PATH "Folder holding sqlite3.c and sqlite3.h (built by scripts/build-sqlite.sh when empty)")
if(NOT OX_SQLITE_DIR)
  execute_process(
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-sqlite.sh
    OUTPUT_VARIABLE _ox_sqlite_dir
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _ox_sqlite_result)
  if(NOT _ox_sqlite_result EQUAL 0 OR NOT EXISTS "${_ox_sqlite_dir}/sqlite3.c")
    message(FATAL_ERROR "The SQLite amalgamation could not be built (scripts/build-sqlite.sh)")
  endif()
  set(OX_SQLITE_DIR "${_ox_sqlite_dir}" CACHE PATH "" FORCE)
endif()

add_library(ox_sqlite STATIC ${OX_SQLITE_DIR}/sqlite3.c)
target_include_directories(ox_sqlite SYSTEM PUBLIC ${OX_SQLITE_DIR})
# The database is only ever read, from memory, by one thread at a time.
target_compile_definitions(ox_sqlite PRIVATE
  SQLITE_THREADSAFE=0 SQLITE_OMIT_LOAD_EXTENSION SQLITE_DEFAULT_MEMSTATUS=0 SQLITE_OMIT_DEPRECATED)
target_compile_options(ox_sqlite PRIVATE -w)
if(NOT OX_SANITIZE)
  target_compile_options(ox_sqlite PRIVATE -O2)
endif()
