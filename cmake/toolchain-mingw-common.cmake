# Cross build with Debian's MinGW-w64 for the triple in OX_MINGW_TRIPLE, win32 thread model: the
# posix model links winpthreads, which imports GetTickCount64 (Vista) and the vectored exception
# calls (XP), and the shipped programs must start on Windows 2000 and XP x64. The code makes its
# own threads with CreateThread; GoogleTest is built without its thread support (googletest.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${OX_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${OX_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${OX_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${OX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
