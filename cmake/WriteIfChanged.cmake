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
