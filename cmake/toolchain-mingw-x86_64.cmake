# The 64-bit program and the Windows tests, which run under 64-bit Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(OX_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
