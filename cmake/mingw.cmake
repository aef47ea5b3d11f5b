# Cross-builds the 64-bit Windows libraries with MinGW-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_DLLTOOL x86_64-w64-mingw32-dlltool CACHE STRING "")

# The Windows stack has only 16-byte alignment, and g++ spills vectors as if it had 64.
set(CMAKE_CXX_FLAGS_INIT -Wa,-muse-unaligned-vector-move)

# The compiler's own runtime goes inside the DLLs, which then import system libraries only.
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
