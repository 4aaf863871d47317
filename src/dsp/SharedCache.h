#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rmx::dsp
{

/** The one immutable Value made for `key`: built by make() on the first request and
    kept, read-only, until the process ends, so the reference stays valid and every
    instance that asks for the same key shares it. Each call site (each Make type)
    has a cache of its own. Key needs ==; keys that never compare equal (NaN) would
    each build anew, so callers pass sanitised keys.

    Thread-safe; control side only (it locks, and builds on a miss). */
template <typename Value, typename Key, typename Make>
const Value& sharedFor (const Key& key, Make&& make)
{
    static std::mutex lock;
    static std::vector<std::pair<Key, std::unique_ptr<const Value>>> cache;

    std::lock_guard<std::mutex> guard (lock);

    for (const auto& entry : cache)
        if (entry.first == key)
            return *entry.second;

    cache.emplace_back (key, std::make_unique<const Value> (make()));
    return *cache.back().second;
}

} // namespace rmx::dsp
