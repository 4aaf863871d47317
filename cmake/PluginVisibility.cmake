# A host process may load more than one module of the plug-in (its VST3 and its LV2,
# or two versions of one), and with them our code and our copy of JUCE twice. Each
# module must keep its own: a symbol it exports can be bound by the dynamic linker to a
# same-named definition in another module, and one of GNU_UNIQUE binding (the
# function-local statics, static data members and guard variables of inline code) is
# merged across every module of the process, whatever the order or flags of loading.
# So everything built into the plug-in is compiled with hidden visibility, and each
# format's module exports its entry points and nothing else.

# tamberlo_hide_symbols(<target>...): compiles the targets' own sources with hidden
# visibility, inline functions included. Harmless where they are linked statically into
# a program (tests, benchmarks, the Standalone).
function(tamberlo_hide_symbols)
  foreach(target ${ARGN})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      set_target_properties(${target} PROPERTIES
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    endif()
  endforeach()
endfunction()

# tamberlo_export_only(<module target> <symbol>...): a linker version script that keeps
# the named symbols and makes every other one local, those of the static libraries and
# of the C++ library's templates included (which hidden visibility alone leaves in
# reach of GNU_UNIQUE binding).
function(tamberlo_export_only target)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.exports")
  list(JOIN ARGN ";\n    " names)
  tamberlo_write_if_changed("${script}" "{\n  global:\n    ${names};\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
endfunction()

# tamberlo_keep_loaded(<module target>...): the module stays in the process once loaded
# (a host's dlclose leaves it mapped). Its process-wide data (the design caches, the
# settings writer, the locks) is made once and never destroyed, and some start-up steps
# run once per process (the name migration, the log's start line): a module unloaded
# and loaded again, as an LV2 host does for each instance, would leak the one and
# repeat the others.
function(tamberlo_keep_loaded)
  foreach(target ${ARGN})
    target_link_options(${target} PRIVATE "LINKER:-z,nodelete")
  endforeach()
endfunction()
