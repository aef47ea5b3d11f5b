# The public BLAS test programs, run against this family through an adaptor named libblas.so.3.
set(public ${CMAKE_CURRENT_LIST_DIR}/public)
get_target_property(sources blas_tests SOURCES)
list(REMOVE_ITEM sources ${public}/adaptor.cpp)
set_target_properties(blas_tests PROPERTIES SOURCES "${sources}")

add_library(blas_adaptor SHARED EXCLUDE_FROM_ALL ${public}/adaptor.cpp)
target_link_libraries(blas_adaptor PRIVATE qel_flags blas_alone)
set_target_properties(blas_adaptor PROPERTIES
  OUTPUT_NAME blas SOVERSION 3 LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/public_blas)
add_dependencies(blas_tests blas_adaptor)

foreach(level 1 2 3)
  foreach(type s d c z)
    add_test(NAME blas.Public.xblat${level}${type}
      COMMAND ${public}/run $<TARGET_SONAME_FILE:blas_adaptor> ${level} ${type})
  endforeach()
endforeach()

foreach(type s d c z)
  add_test(NAME blas.Public.xblat3${type}.without_memory
    COMMAND ${CMAKE_COMMAND} -E env QEL_REFUSE_MEMORY=1
            ${public}/run $<TARGET_SONAME_FILE:blas_adaptor> 3 ${type})
endforeach()
