// Operations: one undo step and one summary for a command and the loads it waits for.

#include "app/controller/ControllerFixture.h"

namespace rmx::test
{

namespace
{
    using Msg = KitController::StatusMessage;

    // An operation asks for its summary when it ends, possibly long after the command, so the kind
    // and the text are captured by value.
    std::function<Msg()> summaryOf (Msg::Kind kind, const juce::String& text)
    {
        return [kind, text] { return Msg { kind, text }; };
    }
}

TEST_F (ControllerTest, AnOperationWithNothingToWaitForEndsInsideItsCommand)
{
    controller.beginOperation ("Replace Sample", true);
    // Changes the state directly, because an edit through the controller, such as setPadParam(),
    // would first end the open operation.
    processor->kitState.setPadValue (40, PadParam::tune, 5.0f);
    controller.operation.summary = summaryOf (Msg::Info, "Replaced the sample of pad E1");
    // With no load counted, no arrival will come to end the operation, so the command has to do it
    // itself.
    if (controller.operation.active && controller.operation.pendingLoads <= 0)
        controller.finishOperation();

    ASSERT_EQ (controller.history.undoSteps.size(), 1u);
    EXPECT_EQ (controller.history.undoSteps[0].name, "Replace Sample");
    EXPECT_EQ (lastStatus(), "Replaced the sample of pad E1");
    EXPECT_FALSE (controller.isBusyWithOtherWork());

    // Nothing changed: no step, the summary all the same.
    controller.beginOperation ("Replace Sample", true);
    // The summary is shown even though the kit did not change, while the number of undo steps
    // stays at one.
    controller.operation.summary = summaryOf (Msg::Info, "Nothing to replace");
    controller.finishOperation();
    EXPECT_EQ (controller.history.undoSteps.size(), 1u);
    EXPECT_EQ (lastStatus(), "Nothing to replace");
}

TEST_F (ControllerTest, FailedLoadsAreSummedUpInOneWarning)
{
    // The expected text is the summary, then the first error, then the number of further ones: two
    // errors give "(+1 more)", one gives no count. With an empty summary the error stands alone.
    struct Case { const char* summary; Msg::Kind kind; std::vector<juce::String> errors; const char* expected; bool shown; };
    const Case cases[] = {
        { "Linked \"Drums\"", Msg::Info, { "File not found: /a.wav", "Empty audio file: b.wav" },
          "Linked \"Drums\"  -  File not found: /a.wav (+1 more)", true },
        { "Linked \"Drums\"", Msg::Error, { "File not found: /a.wav" }, "Linked \"Drums\"  -  File not found: /a.wav", true },
        { "", Msg::Info, { "File not found: /a.wav" }, "File not found: /a.wav", true },
        { "", Msg::Info, { "", "", "" }, "", true },
    };

    for (const auto& c : cases)
    {
        // Drops what the previous case left, since its warning could still hold back the next
        // status.
        controller.clearStatusQueue();
        controller.beginOperation ("Link Folder", true);
        std::vector<int> ids;
        // Every load is counted before the first one arrives; otherwise the count could reach zero
        // early and end the operation too soon.
        for (size_t i = 0; i < c.errors.size(); ++i)
            ids.push_back (controller.countOperationLoad());
        controller.operation.summary = summaryOf (c.kind, c.summary);

        listener.statuses.clear();
        for (size_t i = 0; i < c.errors.size(); ++i)
        {
            // Checked before each arrival: the operation must stay open until the last load is in,
            // and then end by itself.
            EXPECT_TRUE (controller.operation.active);
            controller.operationLoadArrived (ids[i], c.errors[i]);
        }

        EXPECT_FALSE (controller.operation.active);
        ASSERT_EQ (listener.statuses.size(), 1u) << c.expected;
        EXPECT_EQ (listener.statuses[0].text, c.expected);
        const bool failed = std::any_of (c.errors.begin(), c.errors.end(), [] (auto& e) { return e.isNotEmpty(); });
        // One failed load makes the result a Warning, even where the summary asked for Error.
        // Without failures the kind of the summary stands.
        EXPECT_EQ (listener.statuses[0].kind, failed ? Msg::Warning : c.kind) << c.expected;
    }
}

// No summary function is set here, so nothing is sent. That differs from a function returning an
// empty text, which in the table above still sends one status.
TEST_F (ControllerTest, AnOperationWithoutSummaryOrProblemsSaysNothing)
{
    controller.beginOperation ("Add Layer", true);
    const int id = controller.countOperationLoad();
    listener.statuses.clear();
    controller.operationLoadArrived (id, {});
    EXPECT_FALSE (controller.operation.active);
    EXPECT_TRUE (listener.statuses.empty());
}

TEST_F (ControllerTest, ANewOperationEndsTheOneStillWaitingAndItsLoadsReportOnTheirOwn)
{
    controller.beginOperation ("Spread Samples", true);
    // The number returned is that of the operation and not of the single load, which lets a late
    // arrival be matched to the operation it came from.
    const int first = controller.countOperationLoad();
    processor->kitState.setPadValue (40, PadParam::pan, 0.5f);
    controller.operation.summary = summaryOf (Msg::Info, "Spread 2 samples");

    // Beginning again closes the first operation although its load is still out: its undo step and
    // summary appear now.
    controller.beginOperation ("Add Layers", true);
    EXPECT_EQ (controller.history.undoSteps.size(), 1u);
    EXPECT_EQ (controller.history.undoSteps[0].name, "Spread Samples");
    EXPECT_EQ (lastStatus(), "Spread 2 samples");
    EXPECT_EQ (controller.operation.id, first + 1);

    // The number no longer fits the open operation, so the error is shown at once and is not
    // charged to the second one.
    controller.operationLoadArrived (first, "Empty audio file: late.wav");
    EXPECT_EQ (lastStatus(), "Empty audio file: late.wav");
    EXPECT_EQ (controller.getShownKind(), Msg::Warning);
    EXPECT_TRUE (controller.operation.active);   // the second one is not touched
}

TEST_F (ControllerTest, AnEditOrAnUndoEndsTheOpenOperationFirst)
{
    controller.beginOperation ("Change Sample", true);
    controller.countOperationLoad();
    processor->kitState.setPadValue (40, PadParam::tune, 2.0f);

    // The edit must not slip into the open operation, so that one is closed first and two separate
    // steps result.
    controller.setPadParam (40, PadParam::volume, -3.0f);
    ASSERT_EQ (controller.history.undoSteps.size(), 2u);
    EXPECT_EQ (controller.history.undoSteps[0].name, "Change Sample");
    EXPECT_EQ (controller.history.undoSteps[1].name, padParamInfo (PadParam::volume).name);

    const auto beforeOperation = kitXml();
    controller.beginOperation ("Replace Sample", true);
    controller.countOperationLoad();
    processor->kitState.setPadValue (41, PadParam::tune, 4.0f);
    // Undo closes the open operation into a step and then takes that same step back, so the kit
    // equals the snapshot taken before it began.
    ASSERT_TRUE (controller.undo());
    EXPECT_EQ (lastStatus(), "Undo Replace Sample");
    EXPECT_EQ (kitXml(), beforeOperation);
}

TEST_F (ControllerTest, AnOperationWithoutUndoChangesTheKitWithoutAStep)
{
    controller.setStatus (Msg::Error, "held");
    controller.beginOperation ("Samples back", false);
    EXPECT_TRUE (controller.isHoldInForce());   // only operations with undo lift the hold
    // No gesture is opened without undo, so the change below has nothing that would record it.
    EXPECT_EQ (controller.gestureDepth, 0);
    processor->kitState.setPadValue (40, PadParam::tune, 7.0f);
    controller.finishOperation();
    EXPECT_TRUE (controller.history.undoSteps.empty());
}

TEST_F (ControllerTest, AnOperationInsideAnOpenGestureJoinsIt)
{
    controller.openGesture ("Drag");
    // The operation finds a gesture already open and adds no step of its own. The step is written
    // when the outer gesture closes, under the name of that gesture.
    controller.beginOperation ("Replace Sample", true);
    processor->kitState.setPadValue (40, PadParam::tune, 1.0f);
    controller.finishOperation();
    EXPECT_TRUE (controller.history.undoSteps.empty());
    controller.closeGesture();
    ASSERT_EQ (controller.history.undoSteps.size(), 1u);
    EXPECT_EQ (controller.history.undoSteps[0].name, "Drag");
}

} // namespace rmx::test
