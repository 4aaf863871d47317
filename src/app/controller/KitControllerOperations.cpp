// Operations: commands that change the kit at once and finish when their sample loads
// have arrived, as one undo step with one summary message.

#include "app/controller/KitController.h"

#include "PluginProcessor.h"

namespace rmx
{

// Ends an operation still running before starting a new one under a fresh id, so late loads of the
// earlier one cannot change the new count. With undo, the gesture opened here stays open until
// finishOperation closes it.
void KitController::beginOperation (const juce::String& name, bool withUndo)
{
    processor.applyPendingHostState();
    finishOperation();

    if (withUndo)
        clearStatusQueue();

    operation = Operation();
    operation.id = ++operationCounter;
    operation.active = true;
    operation.withUndo = withUndo;
    operation.name = name;

    if (withUndo)
        openGesture (name);
}

void KitController::finishOperation()
{
    if (! operation.active)
        return;

    operation.active = false;

    if (operation.withUndo)
        closeGesture();

    // Moved out and cleared first, so the operation holds no old callback or problem when the
    // summary runs and listeners hear of it.
    auto summary = std::move (operation.summary);
    auto problems = std::move (operation.problems);
    operation.summary = nullptr;
    operation.problems = {};

    if (summary == nullptr && problems.isEmpty())
        return;

    auto message = summary != nullptr ? summary() : StatusMessage();

    if (! problems.isEmpty())
    {
        // Summary "A" with problems x, y and z becomes "A  -  x (+2 more)".
        message.text = message.text.isEmpty() ? problems[0] : message.text + "  -  " + problems[0];
        if (problems.size() > 1)
            message.text << " (+" << (problems.size() - 1) << " more)";
        message.kind = StatusMessage::Warning;
    }

    setStatus (message.kind, message.text);
}

int KitController::countOperationLoad()
{
    if (! operation.active)
        return 0;

    ++operation.pendingLoads;
    return operation.id;
}

void KitController::operationLoadArrived (int operationId, const juce::String& error)
{
    // A load whose operation has ended or been replaced reports its error alone and leaves the
    // current count untouched.
    if (operationId != operation.id || ! operation.active)
    {
        if (error.isNotEmpty())
            setStatus (StatusMessage::Warning, error);
        return;
    }

    if (error.isNotEmpty())
        operation.problems.add (error);

    // The test sees the count before the decrement: 2 leaves 1 and waits, 1 ends the operation.
    if (operation.pendingLoads-- <= 1)
        finishOperation();
}

} // namespace rmx
