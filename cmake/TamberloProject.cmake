# The product's names, version and identifiers, the JUCE settings and the source
# layout, written once for the main build (CMakeLists.txt) and the fuzz build
# (fuzz/CMakeLists.txt).

set(TAMBERLO_VERSION 0.2.1)
set(TAMBERLO_PRODUCT_NAME "Tamberlo Max")
set(TAMBERLO_COMPANY_NAME "Ostrova")
set(TAMBERLO_BUNDLE_ID "audio.ostrova.tamberlomax")
set(TAMBERLO_LV2_URI "urn:ostrova:tamberlo-max")

get_filename_component(TAMBERLO_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# JUCE settings shared by every build of our code.
set(TAMBERLO_JUCE_DEFINITIONS
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_USE_MP3AUDIOFORMAT=1
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=1
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_MODAL_LOOPS_PERMITTED=1)

# What our own code reads of the product. Debian's JUCE ignores LV2URI: without
# JucePlugin_LV2URI no LV2 host finds the bundle.
set(TAMBERLO_PRODUCT_DEFINITIONS
  JucePlugin_LV2URI="${TAMBERLO_LV2_URI}"
  TAMBERLO_VERSION_STRING="${TAMBERLO_VERSION}")

# The folders of the core library, lowest first; each includes only folders
# before it (tools/check_includes.sh checks this). The editor (src/ui) and the
# plug-in entry (src/plugin) are built apart, so that the fuzz build and the tests
# of the core never compile the editor.
set(TAMBERLO_CORE_FOLDERS platform dsp samples model engine app processor)

# tamberlo_glob_sources(<out-var> <folder>...): every .cpp under src/<folder>/,
# subfolders included, picked up again whenever a file is added or removed.
function(tamberlo_glob_sources out)
  set(patterns)
  foreach(folder ${ARGN})
    list(APPEND patterns "${TAMBERLO_ROOT}/src/${folder}/*.cpp")
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
