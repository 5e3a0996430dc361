// ofEvent<T>: listeners called in order of priority (lower first), then of addition.
// A listener returns nothing, or a bool: true stops the event from reaching the
// listeners after it (the panels take mouse events from the camera this way).
// Listeners may add or remove listeners while the event is being notified: an added one
// is called from the next notification on, a removed one is not called again, not even
// later in the notification under way (its object may be gone). Add and remove are
// thread-safe.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

enum ofEventOrder {
    OF_EVENT_ORDER_BEFORE_APP = 0,
    OF_EVENT_ORDER_APP = 100,
    OF_EVENT_ORDER_AFTER_APP = 200,
};

struct ofEventArgs {};

template <class T>
class ofEvent {
public:
    using Function = std::function<bool(T&)>;

    ofEvent() = default;
    // Copying an event copies no listeners (an object's events belong to that object).
    ofEvent(const ofEvent&) : listeners_() {}
    ofEvent& operator=(const ofEvent&) { return *this; }

    // Member listener: void (C::*)(T&) or bool (C::*)(T&).
    template <class C, class M>
    void add(C* object, M method, int priority = OF_EVENT_ORDER_AFTER_APP) {
        Listener l;
        l.object = object;
        l.id = methodId(method);
        l.priority = priority;
        l.fn = [object, method](T& args) -> bool { return invoke(object, method, args); };
        insert(std::move(l));
    }
    template <class C, class M>
    void remove(C* object, M method, int priority = OF_EVENT_ORDER_AFTER_APP) {
        auto id = methodId(method);
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const ListenerPtr& l) {
            return l->object == object && l->id == id && l->priority == priority;
        });
        if (it != listeners_.end()) {
            (*it)->removed = true;
            listeners_.erase(it);
        }
    }
    // Free-function or lambda listener; the returned token removes it with remove(token).
    size_t add(std::function<void(T&)> fn, int priority = OF_EVENT_ORDER_AFTER_APP) {
        Listener l;
        l.priority = priority;
        l.fn = [fn](T& args) { fn(args); return false; };
        return insert(std::move(l));
    }
    size_t addStoppable(Function fn, int priority = OF_EVENT_ORDER_AFTER_APP) {
        Listener l;
        l.priority = priority;
        l.fn = std::move(fn);
        return insert(std::move(l));
    }
    void remove(size_t token) {
        std::lock_guard<std::mutex> lock(mutex_);
        listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                        [&](const ListenerPtr& l) {
                                            if (l->token != token) return false;
                                            l->removed = true;
                                            return true;
                                        }),
                         listeners_.end());
    }

    // Returns true when a listener stopped the event.
    bool notify(T& args) {
        std::vector<ListenerPtr> snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            snapshot = listeners_;
        }
        for (auto& l : snapshot)
            if (!l->removed && l->fn(args)) return true;
        return false;
    }
    bool notify(const void* /*sender*/, T& args) { return notify(args); }

    size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return listeners_.size();
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& l : listeners_) l->removed = true;
        listeners_.clear();
    }

private:
    using MethodId = std::array<char, 32>;
    struct Listener {
        int priority = 0;
        const void* object = nullptr;
        MethodId id{};
        size_t token = 0;
        Function fn;
        std::atomic<bool> removed{false};
    };
    using ListenerPtr = std::shared_ptr<Listener>;

    template <class M>
    static MethodId methodId(M method) {
        static_assert(sizeof(M) <= sizeof(MethodId), "member pointer too large");
        MethodId id{};
        std::memcpy(id.data(), &method, sizeof(M));
        return id;
    }
    template <class C, class M>
    static bool invoke(C* object, M method, T& args) {
        if constexpr (std::is_same_v<decltype((object->*method)(args)), bool>) {
            return (object->*method)(args);
        } else {
            (object->*method)(args);
            return false;
        }
    }
    size_t insert(Listener&& l) {
        auto p = std::make_shared<Listener>();
        p->priority = l.priority;
        p->object = l.object;
        p->id = l.id;
        p->fn = std::move(l.fn);
        std::lock_guard<std::mutex> lock(mutex_);
        p->token = ++nextToken_;
        // After every listener of the same or a lower priority.
        auto it = std::upper_bound(listeners_.begin(), listeners_.end(), p->priority,
                                   [](int pr, const ListenerPtr& o) { return pr < o->priority; });
        listeners_.insert(it, std::move(p));
        return nextToken_;
    }

    mutable std::mutex mutex_;
    std::vector<ListenerPtr> listeners_;
    size_t nextToken_ = 0;
};

template <class T, class C, class M>
void ofAddListener(ofEvent<T>& event, C* object, M method, int priority = OF_EVENT_ORDER_AFTER_APP) {
    event.add(object, method, priority);
}
template <class T, class C, class M>
void ofRemoveListener(ofEvent<T>& event, C* object, M method, int priority = OF_EVENT_ORDER_AFTER_APP) {
    event.remove(object, method, priority);
}
template <class T>
bool ofNotifyEvent(ofEvent<T>& event, T& args) { return event.notify(args); }
