# The tables that never change, computed at build time by tools/tables/make_tables.cpp
# from the very design code the library holds, and assembled into it
# (src/dsp/GeneratedTables.cpp), so no process spends its start building them.
function(tamberlo_add_generated_tables target)
  set(root ${TAMBERLO_ROOT})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/tamberlo_tables.bin)
  if(NOT TARGET tamberlo_make_tables)
    add_executable(tamberlo_make_tables
      ${root}/tools/tables/make_tables.cpp
      ${root}/src/dsp/SincKernelDesign.cpp
      ${root}/src/dsp/Oversampling.cpp
      ${root}/src/engine/channel/DriveTableDesign.cpp
      ${root}/src/engine/layers/LayerWaveTableDesign.cpp)
    target_include_directories(tamberlo_make_tables PRIVATE ${root}/src)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
      COMMAND tamberlo_make_tables ${output}
      DEPENDS tamberlo_make_tables
      COMMENT "Computing the built-in tables"
      VERBATIM)
    add_custom_target(tamberlo_generated_tables DEPENDS ${output})
  endif()
  set_source_files_properties(${root}/src/dsp/GeneratedTables.cpp
    TARGET_DIRECTORY ${target}
    PROPERTIES
      COMPILE_DEFINITIONS "RMX_GENERATED_TABLES_FILE=\"${output}\""
      OBJECT_DEPENDS ${output})
  add_dependencies(${target} tamberlo_generated_tables)
endfunction()
