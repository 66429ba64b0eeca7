// The prepared statements a session keeps, found by their shape's key, the one used longest ago
// let go first.
#pragma once

#include "samecharacters.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quarn::data {

// Prepared statements of one engine session, found by their shape's key. At most `capacity` are
// kept; adding one more first lets go of the one used longest ago (a statement whose literals the
// shaper cannot lift makes a shape of its own for every value). An entry releases its statement
// when it is destroyed, or through the session when the server holds it (see takeEvicted()).
template<class Entry>
class StatementCache
{
public:
    explicit StatementCache(std::size_t capacity = 64) : m_capacity(capacity) {}

    // The entry for `key`, now the most recently used; null when there is none.
    Entry *find(const QString &key)
    {
        // A connection asks with the same key strings again and again (a statement or two run
        // once per row, by turns): the stored key shares its characters, so the same address is
        // the same key, and neither is hashed. While the entry keeps its copy, the characters
        // cannot change.
        Node *node = nullptr;
        if (m_last[0] && sameCharacters(m_last[0]->first, key)) {
            node = m_last[0];
        } else if (m_last[1] && sameCharacters(m_last[1]->first, key)) {
            node = m_last[1];
            std::swap(m_last[0], m_last[1]);
        } else {
            const auto it = m_entries.find(key);
            if (it == m_entries.end())
                return nullptr;
            node = &*it;
            m_last[1] = m_last[0];
            m_last[0] = node;
        }
        node->second.lastUse = ++m_clock;
        ++m_hits;
        return &node->second.entry;
    }

    // Adds the entry for `key` (replacing one of the same key). When the cache is full, the least
    // recently used entry goes first and is handed back; otherwise the result is empty.
    template<class Evicted>
    Entry &add(const QString &key, Entry entry, Evicted &&evicted)
    {
        m_last = {};
        m_entries.erase(key);
        if (m_entries.size() >= m_capacity && !m_entries.empty()) {
            auto oldest = m_entries.begin();
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
                if (it->second.lastUse < oldest->second.lastUse)
                    oldest = it;
            evicted(oldest->second.entry);
            m_entries.erase(oldest);
        }
        ++m_prepared;
        auto &slot = m_entries[key];
        slot.entry = std::move(entry);
        slot.lastUse = ++m_clock;
        return slot.entry;
    }
    Entry &add(const QString &key, Entry entry)
    {
        return add(key, std::move(entry), [](Entry &) {});
    }

    void remove(const QString &key)
    {
        m_last = {};
        m_entries.erase(key);
    }

    // Every entry, each handed to `release` before it goes.
    template<class Release>
    void clear(Release &&release)
    {
        for (auto &[key, slot] : m_entries)
            release(slot.entry);
        m_last = {};
        m_entries.clear();
    }
    void clear()
    {
        m_last = {};
        m_entries.clear();
    }

    // Hands every entry to `visit`, which must not add or remove any.
    template<class Visit>
    void forEach(Visit &&visit)
    {
        for (auto &[key, slot] : m_entries)
            visit(slot.entry);
    }

    std::size_t size() const { return m_entries.size(); }
    // How often a statement was found, and how many were added, since the session began.
    std::uint64_t hits() const { return m_hits; }
    std::uint64_t prepared() const { return m_prepared; }

private:
    struct Slot
    {
        Entry entry;
        std::uint64_t lastUse = 0;
    };
    // Every lookup hashes its shape's whole text: the standard library's byte hash costs about a
    // third of Qt's seeded one, and a map of at most 64 shapes needs no defence against chosen
    // collisions.
    struct Hash
    {
        std::size_t operator()(const QString &s) const
        {
            return std::hash<std::u16string_view>()(std::u16string_view(reinterpret_cast<const char16_t *>(s.utf16()), std::size_t(s.size())));
        }
    };

    using Map = std::unordered_map<QString, Slot, Hash>;
    using Node = typename Map::value_type; // stays where it is until erased, rehashing or not

    std::size_t m_capacity;
    Map m_entries;
    std::array<Node *, 2> m_last{}; // the entries found last, the latest first
    std::uint64_t m_clock = 0, m_hits = 0, m_prepared = 0;
};

} // namespace quarn::data
