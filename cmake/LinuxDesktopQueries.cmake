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
# only in a standalone application. The changed files are JUCE's own, copied and
# changed at configure time by tamberlo_copy_juce_source: configuring fails when the
# expected code is not found (another JUCE version) rather than building them unchanged.
# Every target here that compiles JUCE's gui module itself (the plug-in, the host tests,
# the hosting benchmarks) goes through this function, so all compile the same JUCE.

function(tamberlo_skip_unused_desktop_queries target)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()

  set(module "${JUCE_MODULES_DIR}/juce_gui_basics")
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/juce_gui_basics_changed")

  set(dark_mode_question [=[
        darkModeEnabled = windowSystem->isDarkModeActive();]=])
  set(no_dark_mode_question [=[
        // Not asked: the instrument has no dark mode, and the question forks the
        // process to run gsettings.
        darkModeEnabled = false;]=])
  tamberlo_copy_juce_source("${module}/native/juce_linux_Windowing.cpp"
                            "${out_dir}/native/juce_linux_Windowing.cpp"
                            dark_mode_question no_dark_mode_question)

  set(display_scale_question [=[
                                        auto scale = DisplayHelpers::getDisplayScale (output->name, d.dpi);]=])
  set(standalone_display_scale_question [=[
                                        // Asked only where it is used: a plug-in's scale is 1.
                                        auto scale = JUCEApplicationBase::isStandaloneApp() ? DisplayHelpers::getDisplayScale (output->name, d.dpi) : 1.0;]=])
  tamberlo_copy_juce_source("${module}/native/x11/juce_linux_XWindowSystem.cpp"
                            "${out_dir}/native/x11/juce_linux_XWindowSystem.cpp"
                            display_scale_question standalone_display_scale_question)

  # A copy of the module's source beside the changed files: its includes of them
  # ("native/...") find the changed ones first, the rest in JUCE's module folder.
  tamberlo_copy_juce_source("${module}/juce_gui_basics.cpp" "${out_dir}/juce_gui_basics.cpp")
  set_source_files_properties("${module}/juce_gui_basics.cpp" PROPERTIES HEADER_FILE_ONLY TRUE)
  target_sources(${target} PRIVATE "${out_dir}/juce_gui_basics.cpp")
  set_source_files_properties("${out_dir}/juce_gui_basics.cpp" PROPERTIES INCLUDE_DIRECTORIES "${module}")
endfunction()
