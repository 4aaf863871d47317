#pragma once

#include <pthread.h>

#if TAMBERLO_RT_CHECKS
 #include <atomic>
#endif

namespace rmx
{

/** The engine's control-side lock: recursive (the destructor services the return
    rings while holding it) and priority-inheriting (a control thread that holds it
    is lifted to the priority of any thread waiting for it).

    The audio thread never takes it. Test builds can count every lock call through
    a hook, so tests prove that the audio path stays lock-free.

    Any thread; lock and unlock come in pairs on the same thread.
*/
class EngineMutex
{
public:
    EngineMutex() noexcept
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init (&attributes);
        pthread_mutexattr_settype (&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_INHERIT);

        if (pthread_mutex_init (&mutex, &attributes) != 0)
        {
            // Priority inheritance is not available everywhere: fall back to a plain
            // recursive mutex rather than to no lock at all.
            pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_NONE);
            pthread_mutex_init (&mutex, &attributes);
        }

        pthread_mutexattr_destroy (&attributes);
    }

    ~EngineMutex() { pthread_mutex_destroy (&mutex); }

    EngineMutex (const EngineMutex&) = delete;
    EngineMutex& operator= (const EngineMutex&) = delete;

    void lock() noexcept
    {
       #if TAMBERLO_RT_CHECKS
        if (auto* hook = lockHook().load (std::memory_order_acquire))
            hook();
       #endif
        pthread_mutex_lock (&mutex);
    }

    void unlock() noexcept { pthread_mutex_unlock (&mutex); }

   #if TAMBERLO_RT_CHECKS
    /** Test builds: a function called before every lock of any EngineMutex
        (null = none). Tests install one that counts locks on the audio thread. */
    static std::atomic<void (*)()>& lockHook() noexcept
    {
        static std::atomic<void (*)()> hook { nullptr };
        return hook;
    }
   #endif

private:
    pthread_mutex_t mutex;
};

/** Holds an EngineMutex for its scope. */
class EngineMutexLock
{
public:
    explicit EngineMutexLock (EngineMutex& m) noexcept : mutex (m) { mutex.lock(); }
    ~EngineMutexLock() { mutex.unlock(); }

    EngineMutexLock (const EngineMutexLock&) = delete;
    EngineMutexLock& operator= (const EngineMutexLock&) = delete;

private:
    EngineMutex& mutex;
};

} // namespace rmx
