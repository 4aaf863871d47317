# Writes `text` to `path` only when the file does not already hold it, so that
# configuring again rebuilds nothing that was generated from the same input.
function(tamberlo_write_if_changed path text)
  set(old "")
  if(EXISTS "${path}")
    file(READ "${path}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${path}" "${text}")
  endif()
endfunction()

# Copies one of JUCE's source files, `original`, to `copy` in the build, with texts
# replaced: each further pair of arguments names two variables of the caller, the text
# to find and the text it becomes. Configuring fails when a text is not found (another
# JUCE version) rather than building JUCE unchanged, and runs again whenever the
# original changes, so the copy never goes stale. Every changed JUCE source comes
# through here.
function(tamberlo_copy_juce_source original copy)
  set(pairs ${ARGN})
  list(LENGTH pairs count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "tamberlo_copy_juce_source: the replacements of ${original} do not come in pairs")
  endif()

  file(READ "${original}" text)
  while(pairs)
    list(POP_FRONT pairs from to)
    string(FIND "${text}" "${${from}}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "JUCE's ${original} is not the one this build knows: "
                          "the code to change (${from}) was not found")
    endif()
    string(REPLACE "${${from}}" "${${to}}" text "${text}")
  endwhile()

  tamberlo_write_if_changed("${copy}" "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")
endfunction()
