# The shipped 32-bit program and its tests. The tests run under Debian's 32-bit Wine on machines
# whose kernel executes 32-bit code (scripts/probe-32bit.sh); elsewhere they are only compiled.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(OX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine)
