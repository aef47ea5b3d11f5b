# The headers, both libraries, the CMake package `qel` and the pkg-config module `qel`.
include(CMakePackageConfigHelpers)

# Which kernels the library holds, as the package and the module say it.
if(QEL_PORTABLE)
  set(QEL_KERNELS portable)
  set(kernels_description "portable kernels (any x86-64 processor)")
else()
  set(QEL_KERNELS avx512)
  set(kernels_description "AVX-512 kernels")
endif()

# version.h and the reference come from the build folder (runtime/CMakeLists.txt).
install(DIRECTORY include/qel DESTINATION include PATTERN version.h EXCLUDE)
install(DIRECTORY ${PROJECT_BINARY_DIR}/include/qel DESTINATION include)
install(TARGETS qel_avx512_kor qel_core EXPORT qel RUNTIME DESTINATION bin LIBRARY DESTINATION lib
        ARCHIVE DESTINATION lib)
install(EXPORT qel NAMESPACE qel:: FILE qel-targets.cmake DESTINATION lib/cmake/qel)
configure_file(cmake/qel-config.cmake.in qel-config.cmake @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qel-config.cmake DESTINATION lib/cmake/qel)

write_basic_package_version_file(qel-config-version.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qel-config-version.cmake DESTINATION lib/cmake/qel)

configure_file(cmake/qel.pc.in qel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qel.pc DESTINATION lib/pkgconfig)
