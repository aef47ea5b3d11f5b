# The headers, both libraries, the CMake package `qel` and the pkg-config module `qel`.
include(CMakePackageConfigHelpers)

install(DIRECTORY include/qel DESTINATION include)
install(TARGETS qel_avx512_kor qel_core EXPORT qel RUNTIME DESTINATION bin LIBRARY DESTINATION lib
        ARCHIVE DESTINATION lib)
install(EXPORT qel NAMESPACE qel:: FILE qel-config.cmake DESTINATION lib/cmake/qel)

write_basic_package_version_file(qel-config-version.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qel-config-version.cmake DESTINATION lib/cmake/qel)

configure_file(cmake/qel.pc.in qel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qel.pc DESTINATION lib/pkgconfig)

# Beside the headers, each list of exported names and its reference, which gives every name with its
# prototype spelled out.
install(DIRECTORY ${PROJECT_BINARY_DIR}/reference/qel/reference DESTINATION include/qel)
install(DIRECTORY runtime/exports/ DESTINATION include/qel/reference FILES_MATCHING PATTERN "*.txt")
