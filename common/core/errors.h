// How the code of common/ reports failure, in one of two shapes:
// - an operation that yields nothing returns `ErrorText`: nothing on success, else the error's
//   own text, which callers put into their messages and diagnostics as it is;
// - an operation that yields a value returns `Expected<T>`: the value, or the error's text.
// A periodic read that must tell "no file" from "a file that could not be used" returns a
// `LoadResult` (file_io.h). Exceptions of the libraries underneath (JSON, the file system, the
// allocator) are caught inside the function that calls them; none crosses these interfaces.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace kairon {

using ErrorText = std::optional<std::string>;

template <class T>
class Expected {
public:
    Expected(T value) : value_(std::move(value)) {}  // NOLINT: a value converts implicitly
    static Expected failure(std::string error) { return Expected(Failure{std::move(error)}); }

    bool has_value() const { return value_.has_value(); }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // The error's text; empty when there is a value.
    const std::string& error() const { return error_; }

private:
    struct Failure {
        std::string text;
    };
    explicit Expected(Failure failure) : error_(std::move(failure.text)) {}

    std::optional<T> value_;
    std::string error_;
};

}  // namespace kairon
