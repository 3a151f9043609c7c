#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace velmora {

// Ends an observation when it goes away.
class ObservationToken {
public:
    ObservationToken() = default;
    explicit ObservationToken(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ObservationToken(ObservationToken&&) = default;
    ObservationToken& operator=(ObservationToken&& other) {
        reset();
        cancel_ = std::move(other.cancel_);
        return *this;
    }
    ~ObservationToken() { reset(); }
    void reset() {
        if (cancel_) std::exchange(cancel_, nullptr)();
    }

private:
    std::function<void()> cancel_;
};

// A list of observers of an object's changes, called with the key of what changed.
template <typename Key>
class Observers {
public:
    using Callback = std::function<void(Key changed)>;

    ObservationToken observe(Callback callback) {
        const int id = nextID_++;
        (*entries_)[id] = std::move(callback);
        return ObservationToken([entries = std::weak_ptr(entries_), id] {
            if (auto alive = entries.lock()) alive->erase(id);
        });
    }

    void notify(Key changed) const {
        auto snapshot = *entries_;
        for (const auto& [id, callback] : snapshot) callback(changed);
    }

private:
    std::shared_ptr<std::map<int, Callback>> entries_ = std::make_shared<std::map<int, Callback>>();
    int nextID_ = 0;
};

}  // namespace velmora
