#pragma once

namespace rmx::platform
{

/** Keeps background work away from static data while the process exits.

    A host may end its process with instances still alive. The plug-in's own message
    thread and workers then keep running while the exit handlers destroy static data
    (the toolkit's string pool among it), so anything they do from that moment can
    crash. The exit handler that `watch` registers closes the gate: every piece of
    work that runs inside a `ProcessExit::Scope` and checks `isOpen` first is either
    finished before the handler returns (it waits for scopes in progress, at most two
    seconds) or never starts.
*/
class ProcessExit
{
public:
    /** Registers the exit handler on the first call in the process (later calls do
        nothing), so that it runs before the destructors of every static object built
        so far. Call it at the end of an instance's construction, once everything its
        callbacks use exists: the first instance builds the process-wide data that the
        background work of every instance uses. Any thread. */
    static void watch();

    /** Whether the process has begun to exit. Any thread, lock-free. */
    static bool hasBegun() noexcept;

    /** Marks a piece of background work as running; the exit handler waits for it. */
    class Scope
    {
    public:
        Scope() noexcept;
        ~Scope();

        /** False once the process has begun to exit: do nothing then. */
        bool isOpen() const noexcept { return open; }

    private:
        bool open;

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };

    /** Closes the gate and waits for the scopes in progress on other threads, as the
        exit handler does (the tests call it). Any thread. */
    static void begin() noexcept;
};

} // namespace rmx::platform
