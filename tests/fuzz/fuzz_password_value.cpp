// The stored password value: whatever it holds, a check derives at most one 32-byte hash, from a
// salt of 16 to 64 bytes, with a bounded iteration count. The input is an entry, a line break and
// the stored value.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string_view>

#include "core/password.h"
#include "unit/fake_crypto.h"

namespace {

class BoundedCrypto : public kairon::testing::FakeCrypto {
public:
    std::optional<kairon::Bytes> pbkdf2_sha256(std::string_view password, const kairon::Bytes& salt,
                                               std::uint64_t iterations, std::size_t length) override {
        if (length != 32 || salt.size() < 16 || salt.size() > 64 || iterations == 0 || iterations > 10'000'000)
            std::abort();
        return FakeCrypto::pbkdf2_sha256(password, salt, 1, length);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kairon;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = input.find('\n');
    const std::string_view entry = line_end == std::string_view::npos ? input : input.substr(0, line_end);
    const std::string_view stored = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
    BoundedCrypto crypto;
    const PasswordCheck check = check_password(entry, stored, crypto);
    if (crypto.pbkdf2_calls > (check.salted_replacement ? 2 : 1)) std::abort();
    if (check.salted_replacement && !(check.matches && is_legacy_password_hash(stored))) std::abort();
    return 0;
}
