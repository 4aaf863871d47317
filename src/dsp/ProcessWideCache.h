#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rmx::dsp
{

/** Values computed once per process for a key (filter designs, tables) and shared
    read-only by every instance. Look-ups are thread-safe; a value, once made, stays
    at its address. Keep the cache itself in an object that is never destroyed
    (`static auto* cache = new ProcessWideCache<...>()`): the values then stay valid
    for whatever still runs while the process exits. Control side: a miss computes
    the value under the cache's lock. */
template <typename Key, typename Value>
class ProcessWideCache
{
public:
    /** The value for the key, made by `make()` on the first request. */
    template <typename Make>
    const Value& get (const Key& key, Make&& make)
    {
        const std::lock_guard<std::mutex> guard (lock);

        for (const auto& entry : entries)
            if (entry->first == key)
                return entry->second;

        entries.push_back (std::make_unique<std::pair<const Key, const Value>> (key, make()));
        return entries.back()->second;
    }

private:
    std::mutex lock;
    std::vector<std::unique_ptr<std::pair<const Key, const Value>>> entries;
};

} // namespace rmx::dsp
