#pragma once

// The one way the model's objects tell of their changes.
//
//   enum class Change { phase, recents };
//   ObservationToken observe(std::function<void(Change)> callback) { return observers_.observe(std::move(callback)); }
//   ...
//   phase_ = next;                    // the state first,
//   observers_.notify(Change::phase); // then the observers
//
// Any number of observers. Each callback runs on the executor that changed the state (for
// the model, its main executor), after the state is consistent, synchronously inside
// `notify`. A callback may end its own or another observation, or start one: an observation
// ended during a notification is not called again, one started during it is called from the
// next notification on. Dropping the token ends the observation; a token may outlive the
// object it observes.

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace velmora {

// Ends an observation when it goes away.
class ObservationToken {
public:
    ObservationToken() = default;
    explicit ObservationToken(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ObservationToken(ObservationToken&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    ObservationToken& operator=(ObservationToken&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    ObservationToken(const ObservationToken&) = delete;
    ObservationToken& operator=(const ObservationToken&) = delete;
    ~ObservationToken() { reset(); }
    void reset() {
        if (cancel_) std::exchange(cancel_, nullptr)();
    }

private:
    std::function<void()> cancel_;
};

// The observers of one object, called with what changed.
template <typename Change>
class Observers {
public:
    using Callback = std::function<void(Change changed)>;

    ObservationToken observe(Callback callback) {
        const int id = nextID_++;
        entries_->emplace(id, std::make_shared<Callback>(std::move(callback)));
        return ObservationToken([entries = std::weak_ptr(entries_), id] {
            if (auto alive = entries.lock()) alive->erase(id);
        });
    }

    void notify(Change changed) const {
        // The ids are taken first and each is looked up again before its call: a callback
        // may end observations (its own among them) or start new ones.
        std::vector<int> ids;
        ids.reserve(entries_->size());
        for (const auto& entry : *entries_) ids.push_back(entry.first);
        const auto entries = entries_;  // the object may go away inside a callback
        for (const int id : ids) {
            const auto entry = entries->find(id);
            if (entry == entries->end()) continue;
            const std::shared_ptr<Callback> callback = entry->second;  // kept while it runs
            (*callback)(changed);
        }
    }

    bool empty() const { return entries_->empty(); }

private:
    std::shared_ptr<std::map<int, std::shared_ptr<Callback>>> entries_ =
        std::make_shared<std::map<int, std::shared_ptr<Callback>>>();
    int nextID_ = 0;
};

}  // namespace velmora
