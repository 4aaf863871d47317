// The controller's settings accessors, the quality level and render switch, and the
// glue knob.

#include "app/controller/ControllerFixture.h"

#include "app/AppPaths.h"

namespace rmx::test
{

namespace
{
    void writeSettings (const juce::String& body)
    {
        AppSettings::settingsFile().getParentDirectory().createDirectory();
        AppSettings::settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RuskarMaxSettings>"
                                                     + body + "</RuskarMaxSettings>\n");
    }
}

TEST_F (ControllerTest, UiSettingsAreWrittenOnlyWhenTheyDifferFromTheCacheOrTheFile)
{
    controller.setUiSetting ("lastView", 2);
    EXPECT_EQ (controller.getUiSetting ("lastView", {}).toString(), "2");

    const int afterFirst = writeGeneration.load();
    controller.setUiSetting ("lastView", "2");       // same text, same file: nothing written
    EXPECT_EQ (writeGeneration.load(), afterFirst);

    // Another instance changed the file meanwhile: the same cached value is written again.
    AppSettings other;
    juce::String error;
    ASSERT_TRUE (other.update ([] (AppSettings& s) { s.ui.set ("lastView", "3"); }, error));
    const int afterOther = writeGeneration.load();
    controller.setUiSetting ("lastView", 2);
    EXPECT_EQ (writeGeneration.load(), afterOther + 1);

    AppSettings back;
    ASSERT_TRUE (back.load (error));
    EXPECT_EQ (back.ui["lastView"].toString(), "2");
    EXPECT_EQ (controller.getUiSetting ("missing", 7).toString(), "7");
}

TEST_F (ControllerTest, DefaultQualityReadsItsNameLeniently)
{
    struct Case { const char* stored; QualityLevel expected; };
    const Case cases[] = {
        { "Eco", QualityLevel::Eco }, { "  eCo ", QualityLevel::Eco }, { "Fast", QualityLevel::Standard },
        { "", QualityLevel::Studio }, { "STUDIO", QualityLevel::Studio }, { "Standard", QualityLevel::Standard },
    };

    for (const auto& c : cases)
    {
        writeSettings ("<Ui defaultQuality=\"" + juce::String (c.stored) + "\"/>");
        KitController fresh (*processor);
        EXPECT_EQ (fresh.getDefaultQuality(), c.expected) << c.stored;
    }

    writeSettings ("");
    KitController unset (*processor);
    EXPECT_EQ (unset.getDefaultQuality(), QualityLevel::Studio);

    controller.setDefaultQuality ((QualityLevel) 7);
    AppSettings back;
    juce::String error;
    ASSERT_TRUE (back.load (error));
    EXPECT_EQ (back.ui["defaultQuality"].toString(), "Standard");
}

TEST_F (ControllerTest, LastFolderMustBeAbsoluteAndAutoAuditionIsStored)
{
    writeSettings ("");
    {
        KitController c (*processor);
        AppSettings s;
        juce::String error;
        ASSERT_TRUE (s.update ([] (AppSettings& x) { x.lastFolder = "relative/drums"; }, error));
        EXPECT_EQ (c.getLastFolder(), juce::File());
    }
    {
        KitController c (*processor);
        AppSettings s;
        juce::String error;
        ASSERT_TRUE (s.update ([] (AppSettings& x) { x.lastFolder = "/samples/drums"; }, error));
        EXPECT_EQ (c.getLastFolder(), juce::File ("/samples/drums"));

        c.setAutoAudition (false);
        AppSettings back;
        ASSERT_TRUE (back.load (error));
        EXPECT_FALSE (back.autoAudition);
    }
}

TEST_F (ControllerTest, AnUnreadableSettingsFileIsAWarningAndAFailedWriteIsLogged)
{
    writeSettings ("<Ui defaultQuality=\"Eco\"/>");
    AppSettings::settingsFile().replaceWithText ("not xml at all");
    KitController c (*processor);
    c.clock = [this] { return now; };
    c.listeners.add (&listener);

    EXPECT_EQ (c.getDefaultQuality(), QualityLevel::Studio);
    ASSERT_FALSE (listener.statuses.empty());
    EXPECT_TRUE (listener.statuses.back().text.startsWith ("Settings file unreadable, defaults used: "));
    EXPECT_EQ (listener.statuses.back().kind, KitController::StatusMessage::Warning);

    // A data folder that cannot be made: the change stays cached, the failure is shown and logged.
    AppSettings::settingsFile().deleteFile();
    // The file comes first: a background read that saw the variable could otherwise make
    // the folder before it.
    ASSERT_TRUE (env.root().getChildFile ("file-not-folder").replaceWithText ("x"));
    env.set ("RMX_DATA_DIR", env.root().getChildFile ("file-not-folder/data"));
    c.clearStatusQueue();
    c.setUiSetting ("lastView", "pro");
    EXPECT_EQ (c.getUiSetting ("lastView", {}).toString(), "pro");
    EXPECT_EQ (listener.statuses.back().kind, KitController::StatusMessage::Warning);
    EXPECT_TRUE (logText().contains (listener.statuses.back().text));
    c.listeners.remove (&listener);
}

TEST_F (ControllerTest, KitDirectoryIsTheKitFilesFolderElseTheLibraryDefault)
{
    EXPECT_EQ (controller.getKitDirectory(), AppPaths::kitDirectory());
    processor->kitModel.kitFile = env.root().getChildFile ("kits/Bank/My Kit.rmkit");
    EXPECT_EQ (controller.getKitDirectory(), env.root().getChildFile ("kits/Bank"));
}

TEST_F (ControllerTest, QualityMessagesGiveTheLatency)
{
    processor->prepareToPlay (48000.0, 512);
    controller.setQualityLevel (QualityLevel::Studio);
    EXPECT_EQ (lastStatus(), "Quality Studio: latency 1.5 ms (72 samples)");
    EXPECT_EQ (processor->getLatencySamples(), 72);

    processor->prepareToPlay (24000.0, 512);
    controller.setQualityLevel (QualityLevel::Studio);
    EXPECT_EQ (lastStatus(), "Quality Studio: latency 1.5 ms (36 samples)");

    controller.setQualityLevel (QualityLevel::Eco);
    EXPECT_EQ (lastStatus(), "Quality Eco: no latency");
    EXPECT_EQ (processor->getLatencySamples(), 0);
    EXPECT_EQ (processor->qualityLevel.load(), 0);

    controller.setQualityLevel ((QualityLevel) 5);
    EXPECT_EQ (processor->qualityLevel.load(), 2);
    processor->releaseResources();
}

TEST_F (ControllerTest, RenderInStudioAlwaysSpeaksButCountsOnlyAChange)
{
    const int before = processor->kitModelChanges.load();
    controller.setRenderInStudio (true);   // already on
    EXPECT_EQ (lastStatus(), "Offline renders use Studio quality");
    EXPECT_EQ (processor->kitModelChanges.load(), before);

    controller.setRenderInStudio (false);
    EXPECT_EQ (lastStatus(), "Offline renders use the set quality");
    EXPECT_EQ (processor->kitModelChanges.load(), before + 1);
    EXPECT_FALSE (processor->renderInStudio.load());
}

TEST_F (ControllerTest, GlueDrivesTheCompressorSwitchAndThresholdAsOneStep)
{
    struct Case { float amount; float on; float threshold; };
    const float initialThreshold = param (*processor, HostParam::comp_threshold);
    const Case cases[] = { { 0.5f, 1.0f, -17.0f }, { 2.0f, 1.0f, -30.0f }, { 0.0f, 0.0f, -30.0f } };

    for (const auto& c : cases)
    {
        const int steps = (int) controller.history.undoSteps.size();
        controller.setGlue (c.amount);
        EXPECT_EQ (param (*processor, HostParam::comp_on), c.on) << c.amount;
        EXPECT_NEAR (param (*processor, HostParam::comp_threshold), c.threshold, 1.0e-3) << c.amount;
        ASSERT_EQ ((int) controller.history.undoSteps.size(), steps + 1);
        EXPECT_EQ (controller.history.undoSteps.back().name, "Glue");
    }

    controller.setGlue (0.5f);
    controller.setGlue (std::numeric_limits<float>::quiet_NaN());   // a damaged value switches it off
    EXPECT_EQ (param (*processor, HostParam::comp_on), 0.0f);
    controller.undo();
    controller.undo();

    ASSERT_TRUE (controller.undo());
    EXPECT_EQ (param (*processor, HostParam::comp_on), 1.0f);
    ASSERT_TRUE (controller.undo());
    ASSERT_TRUE (controller.undo());
    EXPECT_NEAR (param (*processor, HostParam::comp_threshold), initialThreshold, 1.0e-3);
}

} // namespace rmx::test
