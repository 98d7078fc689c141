#include "os/win32/win32_crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <limits>

namespace kairon {
namespace {

class AlgorithmProvider {
public:
    AlgorithmProvider(const wchar_t* algorithm, ULONG flags) {
        if (BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, flags) < 0) handle_ = nullptr;
    }
    ~AlgorithmProvider() {
        if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
    }
    AlgorithmProvider(const AlgorithmProvider&) = delete;
    AlgorithmProvider& operator=(const AlgorithmProvider&) = delete;
    BCRYPT_ALG_HANDLE get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// bcrypt takes non-const byte pointers for input it only reads.
PUCHAR bytes_of(std::string_view data) { return reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())); }

}  // namespace

std::optional<std::array<std::uint8_t, 32>> BcryptCrypto::sha256(std::string_view data) {
    if (data.size() > std::numeric_limits<ULONG>::max()) return std::nullopt;
    std::array<std::uint8_t, 32> digest{};
    AlgorithmProvider provider(BCRYPT_SHA256_ALGORITHM, 0);
    if (!provider.get()) return std::nullopt;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptCreateHash(provider.get(), &hash, nullptr, 0, nullptr, 0, 0) < 0) return std::nullopt;
    const bool ok = BCryptHashData(hash, bytes_of(data), static_cast<ULONG>(data.size()), 0) >= 0 &&
                    BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) >= 0;
    BCryptDestroyHash(hash);
    if (!ok) return std::nullopt;
    return digest;
}

std::optional<Bytes> BcryptCrypto::pbkdf2_sha256(std::string_view password, const Bytes& salt,
                                                 std::uint64_t iterations, std::size_t length) {
    if (password.size() > std::numeric_limits<ULONG>::max() || salt.size() > std::numeric_limits<ULONG>::max() ||
        length > std::numeric_limits<ULONG>::max() || iterations == 0)
        return std::nullopt;
    AlgorithmProvider provider(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    if (!provider.get()) return std::nullopt;
    Bytes derived(length);
    Bytes salt_copy = salt;
    const NTSTATUS status = BCryptDeriveKeyPBKDF2(
        provider.get(), bytes_of(password), static_cast<ULONG>(password.size()),
        salt_copy.empty() ? nullptr : salt_copy.data(), static_cast<ULONG>(salt_copy.size()), iterations,
        derived.data(), static_cast<ULONG>(derived.size()), 0);
    if (status < 0) return std::nullopt;
    return derived;
}

std::optional<Bytes> BcryptCrypto::random_bytes(std::size_t count) {
    if (count > std::numeric_limits<ULONG>::max()) return std::nullopt;
    Bytes bytes(count);
    if (count == 0) return bytes;
    if (BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0)
        return std::nullopt;
    return bytes;
}

}  // namespace kairon
