# The core's allocators, reports and teams (through the neural-network threading table) as a
# plug-in, for the fork tests to load after they have registered atfork handlers of their own. It
# takes from the core's archive only what these entries reach, and binds its own calls to itself
# rather than to the copy of the core in the test program.
if(NOT WIN32)
  set(entries qel_serv_malloc qel_serv_free qel_serv_allocate qel_serv_deallocate qel_serv_check_ptr
              qel_dnn_getTtl_F64)
  list(TRANSFORM entries PREPEND "LINKER:--undefined=")
  add_library(core_plugin MODULE EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(core_plugin PRIVATE core_archive)
  target_link_options(core_plugin PRIVATE ${entries} LINKER:-Bsymbolic)
  add_dependencies(core_tests core_plugin)
  target_compile_definitions(core_tests PRIVATE QEL_CORE_PLUGIN="$<TARGET_FILE:core_plugin>")
  target_link_libraries(core_tests PRIVATE ${CMAKE_DL_LIBS})
endif()
