// Typed passwords, kept no longer than their check needs them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace kairon {

// Overwrites the bytes with zeros in a way the compiler may not leave out as a dead store
// (SecureZeroMemory on Windows). Defined by the operating-system layer.
void secure_wipe(void* data, std::size_t size);

// A typed password in UTF-8. Its bytes are wiped by `wipe` and when it is destroyed; it is never
// copied, so that no copy outlives it.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text) : text_(std::move(text)) {}
    ~SecretText() { wipe(); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    std::string_view view() const { return text_; }
    bool empty() const { return text_.empty(); }
    void wipe() {
        secure_wipe(text_.data(), text_.capacity());
        text_.clear();
    }

private:
    std::string text_;
};

}  // namespace kairon
