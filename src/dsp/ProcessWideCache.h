#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace rmx::dsp
{

/** Values computed once per process for a key (filter designs, tables) and shared
    read-only by every instance. Look-ups are thread-safe; a value, once made, stays
    at its address. Keep the cache itself in an object that is never destroyed
    (`static auto* cache = new ProcessWideCache<...>()`): the values then stay valid
    for whatever still runs while the process exits. Control side: a miss computes
    the value; requests for the same key wait for that one computation, requests for
    other keys do not. */
template <typename Key, typename Value>
class ProcessWideCache
{
public:
    /** The value for the key, made by `make()` on the first request. */
    template <typename Make>
    const Value& get (const Key& key, Make&& make)
    {
        Entry* entry = nullptr;
        {
            const std::lock_guard<std::mutex> guard (lock);

            for (const auto& e : entries)
                if (e->key == key)
                    entry = e.get();

            if (entry == nullptr)
            {
                entries.push_back (std::make_unique<Entry> (key));
                entry = entries.back().get();
            }
        }

        std::call_once (entry->made, [&] { entry->value.emplace (make()); });
        return *entry->value;
    }

private:
    struct Entry
    {
        explicit Entry (const Key& k) : key (k) {}

        const Key key;
        std::once_flag made;
        std::optional<Value> value;
    };

    std::mutex lock;
    std::vector<std::unique_ptr<Entry>> entries;
};

} // namespace rmx::dsp
