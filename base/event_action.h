// What an event on the clock runs: a callable kept inside the event itself. A callable that
// fits (a pointer and a few words, as the models' events capture) costs no allocation when it
// is scheduled, moved or run; a larger one is kept on the heap. Move-only, as an event runs
// once.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace base {

class EventAction;

// What an action can be built from: anything that can be called with no argument, but an
// action itself (which is moved instead).
template <class F>
concept EventCallable =
    !std::is_same_v<std::decay_t<F>, EventAction> && std::is_invocable_r_v<void, std::decay_t<F>&>;

class EventAction {
  public:
    // The bytes a callable may take and still be kept inside.
    static constexpr std::size_t inline_bytes = 64;

    EventAction() = default;

    template <EventCallable F>
    // NOLINTNEXTLINE(google-explicit-constructor): a lambda becomes an action where one is due
    // cppcheck-suppress noExplicitConstructor
    EventAction(F&& callable) {
        construct(std::forward<F>(callable));
    }

    // Replaces what the action holds by callable, built in place.
    template <EventCallable F>
    void emplace(F&& callable) {
        clear();
        construct(std::forward<F>(callable));
    }
    // Forgets what the action holds.
    void clear() {
        if (ops_ != nullptr) {
            ops_->destroy(storage_);
            ops_ = nullptr;
        }
    }

    EventAction(EventAction&& other) noexcept { take(other); }
    EventAction& operator=(EventAction&& other) noexcept {
        if (this != &other) {
            clear();
            take(other);
        }
        return *this;
    }
    EventAction(const EventAction&) = delete;
    EventAction& operator=(const EventAction&) = delete;
    ~EventAction() { clear(); }

    explicit operator bool() const { return ops_ != nullptr; }
    void operator()() { ops_->invoke(storage_); }
    // Runs what the action holds, then forgets it: one call where an event runs once.
    void run_once() {
        const Ops* ops = ops_;
        ops->invoke_and_destroy(storage_);
        ops_ = nullptr;
    }

  private:
    template <class F>
    void construct(F&& callable) {
        using Callable = std::decay_t<F>;
        if constexpr (fits_inside<Callable>()) {
            ::new (static_cast<void*>(storage_)) Callable(std::forward<F>(callable));
            ops_ = &inside_ops<Callable>;
        } else {
            ::new (static_cast<void*>(storage_)) Callable*(new Callable(std::forward<F>(callable)));
            ops_ = &outside_ops<Callable>;
        }
    }

    struct Ops {
        void (*invoke)(void* storage);
        void (*invoke_and_destroy)(void* storage);
        void (*move)(void* from, void* to);  // leaves from destroyed
        void (*destroy)(void* storage);
    };

    template <class Callable>
    static constexpr bool fits_inside() {
        return sizeof(Callable) <= inline_bytes && alignof(Callable) <= alignof(std::max_align_t) &&
               std::is_nothrow_move_constructible_v<Callable>;
    }

    template <class Callable>
    static constexpr Ops inside_ops{
        [](void* storage) { (*static_cast<Callable*>(storage))(); },
        [](void* storage) {
            auto* callable = static_cast<Callable*>(storage);
            (*callable)();
            callable->~Callable();
        },
        [](void* from, void* to) {
            auto* source = static_cast<Callable*>(from);
            ::new (to) Callable(std::move(*source));
            source->~Callable();
        },
        [](void* storage) { static_cast<Callable*>(storage)->~Callable(); },
    };

    template <class Callable>
    static constexpr Ops outside_ops{
        [](void* storage) { (**static_cast<Callable**>(storage))(); },
        [](void* storage) {
            Callable* callable = *static_cast<Callable**>(storage);
            (*callable)();
            delete callable;
        },
        [](void* from, void* to) { ::new (to) Callable*(*static_cast<Callable**>(from)); },
        [](void* storage) { delete *static_cast<Callable**>(storage); },
    };

    void take(EventAction& other) noexcept {
        if (other.ops_ != nullptr) {
            other.ops_->move(other.storage_, storage_);
            ops_ = other.ops_;
            other.ops_ = nullptr;
        }
    }

    alignas(std::max_align_t) unsigned char storage_[inline_bytes]{};
    const Ops* ops_ = nullptr;
};

}  // namespace base
