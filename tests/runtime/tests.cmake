add_dependencies(runtime_tests qel_avx512_kor)
add_test(NAME runtime.ExportsAreExactlyTheListedNames
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_exports $<TARGET_FILE:qel_avx512_kor>
          ${PROJECT_SOURCE_DIR}/runtime/exports)
add_test(NAME runtime.PublicHeadersAreCAndCxx
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_headers ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER}
          ${PROJECT_SOURCE_DIR}/include)
add_test(NAME runtime.ReferenceDeclaresTheExportsAsTheHeadersDo
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_headers ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER}
          ${PROJECT_BINARY_DIR}/include ${PROJECT_SOURCE_DIR}/include)
add_test(NAME runtime.XPrefixIsWhereTheInterfacePageSays
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_x_prefix ${PROJECT_SOURCE_DIR}/docs/interface.md
          ${PROJECT_SOURCE_DIR}/runtime/exports)
