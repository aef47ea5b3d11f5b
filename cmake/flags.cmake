set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_C_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
if(WIN32)
  set(CMAKE_SHARED_LIBRARY_PREFIX "")
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})  # A program finds its DLLs beside it.
endif()
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
add_compile_options(-Wall -Wextra)
# CI fails on a new warning of the builds that users build, native and portable: those of g++ at
# -O2 on Linux. clang, MinGW and the sanitizers' -O1 warn each in their own way and only warn.
if(QEL_WERROR AND CMAKE_CXX_COMPILER_ID STREQUAL GNU AND CMAKE_BUILD_TYPE STREQUAL Release
   AND NOT WIN32)
  add_compile_options(-Werror)
endif()

# clang links its sanitizer runtime into programs only, unless asked for the shared one, which g++
# uses anyway. With it the library resolves every name at its own link, a C program gets the C++
# handlers that the library calls, and a program built without sanitizers can preload it.
if(CMAKE_CXX_COMPILER_ID STREQUAL Clang AND CMAKE_BUILD_TYPE STREQUAL Sanitize)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} --print-runtime-dir COMMAND_ERROR_IS_FATAL ANY
                  OUTPUT_VARIABLE sanitizer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  add_link_options(-shared-libsan LINKER:-rpath,${sanitizer_runtime})
endif()

find_program(CCACHE ccache)
if(CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE})
endif()

# For all C++ in the tree.
add_library(qel_flags INTERFACE)
target_include_directories(qel_flags INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/include
                           ${PROJECT_SOURCE_DIR}/include)
target_compile_options(qel_flags INTERFACE
  -ffp-contract=off -fno-math-errno -fno-semantic-interposition
  # The vectorizer of g++ 12 fuses complex products in spite of -ffp-contract=off.
  -fno-tree-vectorize)
if(CMAKE_CXX_COMPILER_ID STREQUAL GNU)
  target_compile_options(qel_flags INTERFACE
    # Predictive commoning keeps broadcasts alive across iterations, and spills the accumulators.
    -fno-predictive-commoning
    # Tracking pointers field by field, g++ 12 can lose one in a struct copy and drop the stores
    # through it. The ESB kernels' tests fail without this.
    --param=max-fields-for-field-sensitive=0)
endif()
set(qel_processor_flags)
if(QEL_PORTABLE)
  target_compile_definitions(qel_flags INTERFACE QEL_PORTABLE)
  target_compile_options(qel_flags INTERFACE -Wno-psabi)
else()
  # Also those of a user's program, as the benchmarks build their loop yardsticks (bench/).
  set(qel_processor_flags -mavx512f -mavx512cd -mfma -mprfchw)
  target_compile_options(qel_flags INTERFACE ${qel_processor_flags})
  # A warning, not an error, since the library may be built for another machine: the library built
  # here stops at load on this one, with a line that says why (runtime/processor/check.cpp).
  if(NOT CMAKE_CROSSCOMPILING)
    try_run(processor_lacks processor_probe_builds ${PROJECT_BINARY_DIR}/processor_probe
      ${PROJECT_SOURCE_DIR}/cmake/processor.cpp CMAKE_FLAGS -DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}
      CXX_STANDARD 20 RUN_OUTPUT_VARIABLE processor_line)
    if(processor_probe_builds AND processor_lacks EQUAL 1)
      string(STRIP "${processor_line}" processor_line)
      message(WARNING "The processor of this machine does not run the native library: a program "
        "that loads the library built here stops at once, with the line\n  ${processor_line}\n"
        "Configure the preset `portable` for a library that runs here.")
    endif()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL GNU)
    # A struct of vectors copied in 16-byte pieces stalls the next 64-byte load of it.
    target_compile_options(qel_flags INTERFACE -mmove-max=512 -mstore-max=512)
  endif()
endif()
