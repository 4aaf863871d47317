#include "processor/MessageTick.h"

#include "processor/MessageThreadHold.h"

#include <atomic>

#if JUCE_LINUX
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace rmx
{
struct MessageTick::Shared
{
    explicit Shared (std::function<void()> f)
        : onTick (std::move (f))
    {
    }

    ~Shared()
    {
#if JUCE_LINUX
        if (fd >= 0)
            ::close (fd);
#endif
    }

    /** Message thread. */
    void fire()
    {
        const juce::ScopedLock sl (lock);
        if (! running || inTick)
            return;
        inTick = true;
        {
            const MessageThreadHold::Mark own (MessageThreadHold::ownCode);
            onTick();
        }
        inTick = false;
    }

    /** Message thread. */
    bool runIfRunning (const std::function<void()>& f)
    {
        const juce::ScopedLock sl (lock);
        if (! running)
            return false;
        const MessageThreadHold::Mark own (MessageThreadHold::ownCode);
        f();
        return true;
    }

    juce::CriticalSection lock; // held while the function runs
    const std::function<void()> onTick;
    std::atomic<bool> running { false }; // cleared before stop waits: no tick starts then
    std::atomic<bool> abandoned { false }; // a stop gave up waiting for a running tick
    bool inTick = false;                   // under lock

#if JUCE_LINUX
    int fd = -1;             // set once, before anything is registered
    bool registered = false; // message thread only
    bool retired = false;    // message thread only: the owner is gone

    /** Message thread. */
    void registerOnLoop (const std::shared_ptr<Shared>& self)
    {
        if (registered || retired)
            return;
        registered = true;
        juce::LinuxEventLoop::registerFdCallback (
            fd,
            [self] (int descriptor)
            {
                // Reading takes the count of periods that came due and clears the descriptor
                // (it stays readable, and the loop would wake at once, until read). The
                // state is held for the whole tick: the owner may take this callback out
                // of the loop while the tick runs.
                std::uint64_t expirations = 0;
                if (::read (descriptor, &expirations, sizeof expirations) == (ssize_t) sizeof expirations
                    && expirations > 0)
                {
                    const auto keep = self;
                    keep->fire();
                }
            });
    }

    /** Message thread. */
    void retire()
    {
        retired = true;
        if (registered)
            juce::LinuxEventLoop::unregisterFdCallback (fd);
        registered = false;
    }
#endif
};

struct MessageTick::FallbackTimer : juce::Timer
{
    explicit FallbackTimer (std::shared_ptr<Shared> s)
        : shared (std::move (s))
    {
    }

    // The state is held for the whole tick: a stop that gave up lets the owner destroy
    // this timer while the tick still runs.
    void timerCallback() override
    {
        const auto keep = shared;
        keep->fire();
    }

    const std::shared_ptr<Shared> shared;
};

namespace
{
bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
}

MessageTick::MessageTick (std::function<void()> onTick)
    : shared (std::make_shared<Shared> (std::move (onTick)))
{
#if JUCE_LINUX
    shared->fd = ::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (shared->fd >= 0)
    {
        if (onMessageThread())
            shared->registerOnLoop (shared);
        else
            juce::MessageManager::callAsync ([s = shared] { s->registerOnLoop (s); });
        return;
    }
#endif
    fallback = std::make_unique<FallbackTimer> (shared);
}

MessageTick::~MessageTick()
{
    stop (shared->abandoned ? 0 : -1);
    fallback.reset();
#if JUCE_LINUX
    if (shared->fd < 0)
        return;
    // The event loop holds the shared state, and with it the descriptor, until the
    // callback is taken out, so a descriptor it watches is never closed under it.
    if (onMessageThread())
        shared->retire();
    else
        juce::MessageManager::callAsync ([s = shared] { s->retire(); });
#endif
}

void MessageTick::start (int periodMs)
{
    const juce::ScopedLock sl (shared->lock);
    shared->running = true;
    if (fallback != nullptr)
    {
        fallback->startTimer (periodMs);
        return;
    }
#if JUCE_LINUX
    const auto ns = (long long) juce::jmax (1, periodMs) * 1000000LL;
    itimerspec spec {};
    spec.it_interval.tv_sec = (time_t) (ns / 1000000000LL);
    spec.it_interval.tv_nsec = (long) (ns % 1000000000LL);
    spec.it_value = spec.it_interval;
    ::timerfd_settime (shared->fd, 0, &spec, nullptr);
#endif
}

bool MessageTick::stop (int timeoutMs)
{
    shared->running = false;

    const bool waited = MessageThreadHold::enter (shared->lock, timeoutMs);
    if (waited)
        shared->running = false; // again, after a start that ran meanwhile
    else
        shared->abandoned = true;

    // Both calls are safe without the lock, on any thread.
    if (fallback != nullptr)
        fallback->stopTimer();
#if JUCE_LINUX
    else
    {
        const itimerspec disarmed {};
        ::timerfd_settime (shared->fd, 0, &disarmed, nullptr);
    }
#endif

    if (waited)
        shared->lock.exit();
    return waited;
}

bool MessageTick::runIfRunning (const std::function<void()>& f)
{
    const auto keep = shared;
    return keep->runIfRunning (f);
}

bool MessageTick::isRunning() const
{
    return shared->running;
}
}
