# qel_sources(<variable> [<folder>]): the .cpp files in and below a folder, by default this one.
function(qel_sources variable)
  get_filename_component(folder "./${ARGN}" ABSOLUTE)  # Normalised, so that paths can be compared.
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${folder}/*.cpp)
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

# qel_family(<name> [USES <family>...] [EXCEPT <subfolder>])
#
# The object library <name>, from the sources of this folder. A program that links <name>_alone
# gets these objects, those of the families that they call, directly or through the core, and the
# core, but not the rest of the library.
function(qel_family name)
  cmake_parse_arguments(arg "" "EXCEPT" "USES" ${ARGN})
  qel_sources(sources)
  if(arg_EXCEPT)
    qel_sources(others ${arg_EXCEPT})
    list(REMOVE_ITEM sources "" ${others})
  endif()
  add_library(${name} OBJECT ${sources} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(${name} PRIVATE qel_flags)
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  set_property(GLOBAL APPEND PROPERTY qel_objects $<TARGET_OBJECTS:${name}>)

  list(TRANSFORM arg_USES APPEND _alone)
  add_library(${name}_alone INTERFACE)
  target_sources(${name}_alone INTERFACE $<TARGET_OBJECTS:${name}>)
  target_link_libraries(${name}_alone INTERFACE ${arg_USES} core_archive)
endfunction()
