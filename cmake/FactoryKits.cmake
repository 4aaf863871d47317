# The 16 factory kits, embedded as the resource table RmxFactoryData (RmxFactoryData.h:
# namedResourceList, originalFilenames, getNamedResource, getNamedResourceOriginalFilename).
# The kit files are made by tools/factory_kits/make_factory_kits.cpp (target
# tamberlo_factory_kits, built only on request) and kept in resources/factory.
set(TAMBERLO_FACTORY_KIT_DIR ${CMAKE_CURRENT_LIST_DIR}/../resources/factory)

function(tamberlo_add_factory_kits target)
  if(NOT TARGET RmxFactoryData)
    # Listed in the order of the resource table.
    set(kits 606 707 808 Acoustic "Deep House" "Deep Techno" Electro "Hip Hop" House "Init Kit"
             Layers Minimal "Psy Trance" "Tech House" Techno Trance)
    set(files "")
    foreach(kit IN LISTS kits)
      list(APPEND files "${TAMBERLO_FACTORY_KIT_DIR}/${kit}.rmkit")
    endforeach()
    juce_add_binary_data(RmxFactoryData
      HEADER_NAME RmxFactoryData.h
      NAMESPACE RmxFactoryData
      SOURCES ${files})
    set_target_properties(RmxFactoryData PROPERTIES POSITION_INDEPENDENT_CODE ON)
    # The toolkit's rule depends only on the list of files: a changed kit must remake it too.
    add_custom_command(
      OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_RmxFactoryData/JuceLibraryCode/BinaryData1.cpp
      APPEND DEPENDS ${files})
  endif()
  target_link_libraries(${target} PRIVATE RmxFactoryData)
endfunction()
