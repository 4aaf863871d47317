# JUCE's Linux windowing starts /usr/bin/gsettings as a child process (fork, then exec)
# for two answers that nobody here reads: whether the desktop theme is dark, each time
# its Desktop object is made (the instrument draws its own colours and has no dark
# mode), and the display scale, each time it reads the displays (JUCE uses it only in a
# standalone application; a plug-in takes its host's scale). Each question forks the host's
# whole process and waits up to 200 ms for the answer, and a child forked from a busy
# multi-threaded process that allocates before exec can hang on a lock another thread
# held at that moment (a lock of AddressSanitizer's allocator, for one).
#
# So the gui module is compiled here with the dark-mode question left out (JUCE then
# reports a light desktop, as it does without gsettings) and the display scale asked
# only in a standalone application. The changed files are JUCE's own, changed at
# configure time; configuring fails when the expected code is not found (another JUCE
# version) rather than building them unchanged.

function(tamberlo_skip_unused_desktop_queries target)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()

  set(module "${JUCE_MODULES_DIR}/juce_gui_basics")
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/juce_gui_basics_changed")

  set(files "native/juce_linux_Windowing.cpp" "native/x11/juce_linux_XWindowSystem.cpp")
  set(from_0 [=[
        darkModeEnabled = windowSystem->isDarkModeActive();]=])
  set(to_0 [=[
        // Not asked: the instrument has no dark mode, and the question forks the
        // process to run gsettings.
        darkModeEnabled = false;]=])
  set(from_1 [=[
                                        auto scale = DisplayHelpers::getDisplayScale (output->name, d.dpi);]=])
  set(to_1 [=[
                                        // Asked only where it is used: a plug-in's scale is 1.
                                        auto scale = JUCEApplicationBase::isStandaloneApp() ? DisplayHelpers::getDisplayScale (output->name, d.dpi) : 1.0;]=])

  foreach(i 0 1)
    list(GET files ${i} file)
    file(READ "${module}/${file}" text)
    string(FIND "${text}" "${from_${i}}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "JUCE's ${module}/${file} is not the one this build knows: "
                          "the code that asks gsettings was not found")
    endif()
    string(REPLACE "${from_${i}}" "${to_${i}}" text "${text}")

    tamberlo_write_if_changed("${out_dir}/${file}" "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${module}/${file}")
  endforeach()

  # A copy of the module's source beside the changed files: its includes of them
  # ("native/...") find the changed ones first, the rest in JUCE's module folder.
  file(COPY_FILE "${module}/juce_gui_basics.cpp" "${out_dir}/juce_gui_basics.cpp" ONLY_IF_DIFFERENT)
  set_source_files_properties("${module}/juce_gui_basics.cpp" PROPERTIES HEADER_FILE_ONLY TRUE)
  target_sources(${target} PRIVATE "${out_dir}/juce_gui_basics.cpp")
  set_source_files_properties("${out_dir}/juce_gui_basics.cpp" PROPERTIES INCLUDE_DIRECTORIES "${module}")
endfunction()
