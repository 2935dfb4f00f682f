# The shipped 32-bit program: compiled here, never run (these machines cannot execute 32-bit code).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(OX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
