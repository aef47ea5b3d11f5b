# The operations are compiled a second time, on the portable backend, to compare the two.
add_library(portable_operations OBJECT EXCLUDE_FROM_ALL simd/operations.cpp)
target_link_libraries(portable_operations PRIVATE test_support)
target_compile_definitions(portable_operations PRIVATE QEL_PORTABLE)
if(NOT QEL_PORTABLE)
  target_link_libraries(simd_tests PRIVATE portable_operations)
endif()
