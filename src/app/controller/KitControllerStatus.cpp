// Status messages for the help line: warnings and errors hold the line for 6 s and the
// messages that arrive meanwhile wait in a short queue; and the busy test.

#include "app/controller/KitController.h"

#include <algorithm>

namespace rmx
{

// The text is swapped in and read as an atomic shared pointer, so a reader keeps a whole string
// even while showStatus replaces it. Before the first message it is empty.
juce::String KitController::getShownText() const
{
    const auto text = std::atomic_load (&shownText);
    return text != nullptr ? *text : juce::String();
}

bool KitController::isHoldInForce() const
{
    return shownKind.load() != StatusMessage::Info && clock() - shownAt < (double) holdMs;
}

// Shows a message at once only when nothing is held and nothing waits. Otherwise it joins the
// queue, which showNextQueuedStatus empties one message at a time.
void KitController::setStatus (StatusMessage::Kind kind, const juce::String& text)
{
    const bool held = isHoldInForce();

    if (! held && statusQueue.empty())
    {
        showStatus ({ kind, text });
        return;
    }

    if (kind != StatusMessage::Info)
    {
        // A full queue gives up its oldest entry for the new warning or error.
        if ((int) statusQueue.size() >= maxQueuedMessages)
            statusQueue.pop_front();
    }
    else
    {
        // A newer info message replaces the one still waiting, so infos do not pile up behind a
        // hold.
        statusQueue.erase (std::remove_if (statusQueue.begin(), statusQueue.end(),
                                           [] (const StatusMessage& m) { return m.kind == StatusMessage::Info; }),
                           statusQueue.end());
    }

    statusQueue.push_back ({ kind, text });

    if (held)
        return;

    // The hold is over but older messages still wait: the oldest goes out now and the new one
    // keeps its place at the back, preserving the order.
    auto next = std::move (statusQueue.front());
    statusQueue.pop_front();
    showStatus (next);
}

void KitController::showStatus (const StatusMessage& message)
{
    shownKind = (int) message.kind;
    std::atomic_store (&shownText, std::make_shared<const juce::String> (message.text));
    shownAt = clock();
    listeners.call ([&message] (Listener& l) { l.statusChanged (message); });
}

void KitController::clearStatusQueue()
{
    statusQueue.clear();
    // A time this far in the past ends any hold, so the next message shows at once; the text on
    // display stays.
    shownAt = -1.0e12;
}

void KitController::showNextQueuedStatus()
{
    if (statusQueue.empty() || isHoldInForce())
        return;

    auto next = std::move (statusQueue.front());
    statusQueue.pop_front();
    showStatus (next);
}

juce::String KitController::plural (int count, const juce::String& singular, const juce::String& pluralText)
{
    return juce::String (count) + " " + (count == 1 ? singular : pluralText);
}

// Five names with a limit of 3 give "a", "b", "c" and 2 more; three names give "a", "b" and "c".
// At least one name is listed even when the limit is 0.
juce::String KitController::quotedList (const juce::StringArray& names, int shown)
{
    const int count = names.size();
    const int listed = count > shown ? juce::jmax (1, shown) : count;
    juce::String text;

    for (int i = 0; i < listed; ++i)
    {
        if (i > 0)
            text << (i == count - 1 ? " and " : ", ");

        text << "\"" << names[i] << "\"";
    }

    if (listed < count)
        text << " and " << (count - listed) << " more";

    return text;
}

// Returns a short text with at most three file names and a full one with all the paths.
std::pair<juce::String, juce::String> KitController::mentionFiles (const juce::String& lead,
                                                                   const std::vector<juce::File>& files)
{
    juce::StringArray names, paths;
    for (const auto& file : files)
    {
        names.add (file.getFileName());
        paths.add (file.getFullPathName());
    }

    return { lead + quotedList (names, 3), lead + quotedList (paths, paths.size()) };
}

// A worker also counts as active while its completions wait to be taken, so work whose result has
// not been handed over is still busy.
bool KitController::isBusyWithOtherWork() const
{
    for (auto* worker : { kitWorker.get(), libraryWorker.get(), kitLoader.get() })
        if (worker->isActive())
            return true;

    return operation.active || kitLoading;
}

} // namespace rmx
