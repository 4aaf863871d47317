# VST3 hosts pass MIDI controllers to a plug-in only as parameter changes, on the
# parameters that the plug-in's MIDI mapping names. JUCE's VST3 wrapper makes one
# hidden parameter for each of the 16 x 130 controllers: 2,080 parameters that every
# instance builds and every host lists, about 3.7 MiB and several milliseconds per
# instance. The instrument acts on two controllers only, 120 (all sound off) and 123
# (all notes off), so the wrapper is compiled here with one parameter for each of those
# two per channel and one that every other controller shares; the engine ignores what
# arrives on that one, as it ignores those controllers in any other format.
#
# So in the VST3 build every controller other than 120 and 123, on any channel, reaches
# the processor as controller 0 on channel 1 (with the moved controller's value): its
# number and channel are lost here. Whoever makes the engine act on another controller
# must give that controller a parameter of its own in this mapping first.
#
# The wrapper's source is JUCE's own, changed at configure time; configuring fails when
# the expected code is not found (another JUCE version), rather than building the
# wrapper unchanged. Parameter ids stay as JUCE numbers them: the parameters that stay
# keep their ids. The ones left out were hidden from automation, so no host project
# automates them.

function(tamberlo_trim_vst3_midi_controllers wrapper_target)
  set(client "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
  set(source "${client}/VST3/juce_VST3_Wrapper.cpp")

  # One parameter per controller and channel, each mapped to itself.
  set(all_controllers [=[
                midiControllerToParameter[c][i] = static_cast<Vst::ParamID> (p) + parameterToMidiControllerOffset;
                parameterToMidiController[p].channel = c;
                parameterToMidiController[p].ctrlNumber = i;

                parameters.addParameter (new Vst::Parameter (toString ("MIDI CC " + String (c) + "|" + String (i)),]=])
  set(heard_controllers [=[
                // Controllers 120 and 123 keep their own parameter; every other one is
                // mapped to the first controller's, so that a host still gets an answer
                // for every controller (some stop asking after a refusal). Any such
                // controller then arrives as controller 0 on channel 1.
                const auto heard = i == 120 || i == 123;
                midiControllerToParameter[c][i] = heard ? static_cast<Vst::ParamID> (p) + parameterToMidiControllerOffset
                                                        : parameterToMidiControllerOffset;
                parameterToMidiController[p].channel = c;
                parameterToMidiController[p].ctrlNumber = i;

                if (heard || p == 0)
                parameters.addParameter (new Vst::Parameter (toString ("MIDI CC " + String (c) + "|" + String (i)),]=])

  # The host's channel and controller index the mapping table unchecked.
  set(unchecked_lookup [=[
       #if JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS
        resultID = midiControllerToParameter[channel][midiControllerNumber];]=])
  set(checked_lookup [=[
       #if JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS
        if (! isPositiveAndBelow (channel, (Steinberg::int16) numMIDIChannels)
            || ! isPositiveAndBelow (midiControllerNumber, (Vst::CtrlNumber) Vst::kCountCtrlNumber))
            return kResultFalse;

        resultID = midiControllerToParameter[channel][midiControllerNumber];]=])

  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/juce_vst3_wrapper")
  tamberlo_copy_juce_source("${source}" "${out_dir}/juce_VST3_Wrapper.cpp"
                            all_controllers heard_controllers
                            unchecked_lookup checked_lookup)

  # JUCE's own wrapper source is compiled by no target of this folder (the others build
  # it empty); the changed copy goes to the VST3 target alone. Its relative includes
  # ("../utility/...") are found from JUCE's VST3 folder.
  set_source_files_properties("${client}/juce_audio_plugin_client_VST3.cpp" PROPERTIES HEADER_FILE_ONLY TRUE)
  target_sources(${wrapper_target} PRIVATE "${out_dir}/juce_VST3_Wrapper.cpp")
  set_source_files_properties("${out_dir}/juce_VST3_Wrapper.cpp" PROPERTIES
    INCLUDE_DIRECTORIES "${client}/VST3")
endfunction()
