# MinGW-w64 i686. GoogleTest needs std::mutex, which only the POSIX thread
# model's compilers offer; without the tests (the win32 preset builds just
# the shipped image and the tools) the Win32 thread model's compilers are
# used, whose runtime needs no winpthread library in the image.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
# Compiler checks (try_compile) read this file again: they get the choice too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SETUP_TESTS)
if(DEFINED SETUP_TESTS AND NOT SETUP_TESTS)
  set(SETUP_THREAD_MODEL win32)
else()
  set(SETUP_THREAD_MODEL posix)
endif()
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-${SETUP_THREAD_MODEL})
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-${SETUP_THREAD_MODEL})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
