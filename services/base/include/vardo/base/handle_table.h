// Handles that cross a library interface are 32-bit ids from a table, never pointers.
// Ids are never reused while the table lives, so a stale handle is recognised as dead.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace vardo {

template <class T>
class HandleTable {
public:
    explicit HandleTable(int32_t firstId = 1, size_t capacity = SIZE_MAX) : next_(firstId), capacity_(capacity) {}

    // Returns the new id, or 0 when the table is full.
    int32_t add(std::shared_ptr<T> object) {
        std::lock_guard lock(mutex_);
        if (objects_.size() >= capacity_ || next_ <= 0) return 0;
        int32_t id = next_++;
        objects_.emplace(id, std::move(object));
        return id;
    }
    std::shared_ptr<T> get(int32_t id) const {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(id);
        return it == objects_.end() ? nullptr : it->second;
    }
    std::shared_ptr<T> remove(int32_t id) {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(id);
        if (it == objects_.end()) return nullptr;
        auto obj = std::move(it->second);
        objects_.erase(it);
        return obj;
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return objects_.size();
    }
    template <class F>
    void forEach(F&& f) const {
        std::lock_guard lock(mutex_);
        for (const auto& [id, obj] : objects_) f(id, *obj);
    }

private:
    mutable std::mutex mutex_;
    std::map<int32_t, std::shared_ptr<T>> objects_;
    int32_t next_;
    size_t capacity_;
};

}  // namespace vardo
