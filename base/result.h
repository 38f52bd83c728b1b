// The one shape of a host-side call that can fail: it gives back a value (or, for Status,
// nothing) or a failure that says in a plain sentence what went wrong, without any program's
// name in front. The program that shows the sentence adds its own name (see program_name.h).
// A failure from a system call may also carry the errno it ended with, for a caller that
// translates it (into a DOS error code, for instance).
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace base {

struct Failure {
    std::string sentence;
    int system_error = 0;  // the errno behind it, or 0
};

inline Failure fail(std::string sentence, int system_error = 0) {
    return Failure{std::move(sentence), system_error};
}

// Success, or a failure.
class [[nodiscard]] Status {
  public:
    Status() = default;
    // cppcheck-suppress noExplicitConstructor ; a failure converts to a status by design
    Status(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: implicit by design

    bool ok() const { return !failure_.has_value(); }
    // The sentence of a failure; empty on success.
    const std::string& error() const { return ok() ? no_error() : failure_->sentence; }
    int system_error() const { return ok() ? 0 : failure_->system_error; }
    // The failure as it is, to pass up unchanged.
    Failure failure() const { return ok() ? Failure{} : *failure_; }

  private:
    static const std::string& no_error() {
        static const std::string empty;
        return empty;
    }
    std::optional<Failure> failure_;
};

// A value, or a failure.
template <typename T>
class [[nodiscard]] Result {
  public:
    // From anything a T is made from, as a derived line's unique_ptr makes a base's.
    template <typename U,
              typename = std::enable_if_t<std::is_convertible_v<U&&, T> &&
                                          !std::is_same_v<std::remove_cvref_t<U>, Failure> &&
                                          !std::is_same_v<std::remove_cvref_t<U>, Result>>>
    // cppcheck-suppress noExplicitConstructor ; a value converts to a result by design
    Result(U&& value) : value_(std::forward<U>(value)) {}  // NOLINT: implicit by design
    // cppcheck-suppress noExplicitConstructor ; so does a failure
    Result(Failure failure) : status_(std::move(failure)) {}  // NOLINT: implicit by design

    bool ok() const { return value_.has_value(); }
    const std::string& error() const { return status_.error(); }
    int system_error() const { return status_.system_error(); }
    Failure failure() const { return status_.failure(); }
    const Status& status() const { return status_; }

    // Only on success.
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T take() { return std::move(*value_); }

  private:
    std::optional<T> value_;
    Status status_;
};

}  // namespace base
