# Cross-builds for 64-bit Windows with Debian's mingw-w64 compilers. The posix
# thread model is the one whose C++ runtime has std::thread and std::mutex.
# VARNEL_WINDOWS_PREFIX is the prefix of the cross-built Qt and libraries
# (scripts/windows.sh); the host's own Qt tools (moc, rcc, uic) stay in use.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

if(DEFINED ENV{VARNEL_WINDOWS_PREFIX} AND NOT VARNEL_WINDOWS_PREFIX)
    set(VARNEL_WINDOWS_PREFIX "$ENV{VARNEL_WINDOWS_PREFIX}")
endif()
# try_compile projects see the toolchain again; the prefix must reach them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARNEL_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple} ${VARNEL_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
