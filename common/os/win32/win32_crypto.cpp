/*
 * Hashes data, derives keys from passwords and draws random bytes by calling bcrypt.dll through
 * function pointers found at run time. The first call to bcrypt() fills one table that later calls
 * share; nothing else outlives a call, as hashing and key derivation open their own provider each
 * time. Sizes are checked before they are narrowed to ULONG, and a missing function, a refused
 * size or a failed call comes back as an empty optional.
 */
#include "os/win32/win32_crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <limits>

#include "system_library.h"
#include "win32_util.h"

namespace kairon {
namespace {

// bcrypt.dll is no KnownDLL: bound from the system directory, once, for every thread.
struct Bcrypt {
    decltype(&::BCryptOpenAlgorithmProvider) open_algorithm_provider = nullptr;
    decltype(&::BCryptCloseAlgorithmProvider) close_algorithm_provider = nullptr;
    decltype(&::BCryptCreateHash) create_hash = nullptr;
    decltype(&::BCryptHashData) hash_data = nullptr;
    decltype(&::BCryptFinishHash) finish_hash = nullptr;
    decltype(&::BCryptDestroyHash) destroy_hash = nullptr;
    decltype(&::BCryptDeriveKeyPBKDF2) derive_key_pbkdf2 = nullptr;
    decltype(&::BCryptGenRandom) gen_random = nullptr;

    // One missing function makes the whole table unusable, so callers test the table once and not
    // each pointer.
    bool complete() const {
        return open_algorithm_provider && close_algorithm_provider && create_hash && hash_data && finish_hash &&
               destroy_hash && derive_key_pbkdf2 && gen_random;
    }
};

const Bcrypt* bcrypt() {
    // A function-local static is initialised once even when threads race to it, and is only read
    // afterwards. A lookup that failed is therefore not tried again: bcrypt() then returns null
    // for the life of the process.
    static const Bcrypt bound = [] {
        Bcrypt functions;
        const wchar_t* dll = L"bcrypt.dll";
        functions.open_algorithm_provider =
            system_function<decltype(&::BCryptOpenAlgorithmProvider)>(dll, "BCryptOpenAlgorithmProvider");
        functions.close_algorithm_provider =
            system_function<decltype(&::BCryptCloseAlgorithmProvider)>(dll, "BCryptCloseAlgorithmProvider");
        functions.create_hash = system_function<decltype(&::BCryptCreateHash)>(dll, "BCryptCreateHash");
        functions.hash_data = system_function<decltype(&::BCryptHashData)>(dll, "BCryptHashData");
        functions.finish_hash = system_function<decltype(&::BCryptFinishHash)>(dll, "BCryptFinishHash");
        functions.destroy_hash = system_function<decltype(&::BCryptDestroyHash)>(dll, "BCryptDestroyHash");
        functions.derive_key_pbkdf2 = system_function<decltype(&::BCryptDeriveKeyPBKDF2)>(dll, "BCryptDeriveKeyPBKDF2");
        functions.gen_random = system_function<decltype(&::BCryptGenRandom)>(dll, "BCryptGenRandom");
        return functions;
    }();
    return bound.complete() ? &bound : nullptr;
}

// Both closers use the table unchecked: a handle to close can only have come from a table that was
// complete.
void close_algorithm_provider(BCRYPT_ALG_HANDLE provider) noexcept { bcrypt()->close_algorithm_provider(provider, 0); }
void destroy_hash(BCRYPT_HASH_HANDLE hash) noexcept { bcrypt()->destroy_hash(hash); }

using unique_algorithm_provider = unique_any<BCRYPT_ALG_HANDLE, &close_algorithm_provider>;
using unique_hash = unique_any<BCRYPT_HASH_HANDLE, &destroy_hash>;

unique_algorithm_provider open_provider(const wchar_t* algorithm, ULONG flags) {
    unique_algorithm_provider provider;
    // NTSTATUS reports failure as a negative value. The provider is released then, so that its
    // destructor does not close a handle that was never opened; the caller tests for an empty
    // provider, which also covers a missing table.
    if (bcrypt() && bcrypt()->open_algorithm_provider(provider.put(), algorithm, nullptr, flags) < 0) provider.release();
    return provider;
}

// bcrypt takes non-const byte pointers for input it only reads.
PUCHAR bytes_of(std::string_view data) { return reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())); }

}  // namespace

std::optional<std::array<std::uint8_t, 32>> BcryptCrypto::sha256(std::string_view data) {
    // A size of 4294967296 would become 0 in the cast to ULONG below and give the digest of empty
    // input, so it is refused.
    if (data.size() > std::numeric_limits<ULONG>::max()) return std::nullopt;
    std::array<std::uint8_t, 32> digest{};
    const unique_algorithm_provider provider = open_provider(BCRYPT_SHA256_ALGORITHM, 0);
    if (!provider) return std::nullopt;
    // Declared after the provider, so the hash is destroyed before the provider it was made from
    // is closed.
    unique_hash hash;
    if (bcrypt()->create_hash(provider.get(), hash.put(), nullptr, 0, nullptr, 0, 0) < 0) {
        hash.release();
        return std::nullopt;
    }
    const bool ok = bcrypt()->hash_data(hash.get(), bytes_of(data), static_cast<ULONG>(data.size()), 0) >= 0 &&
                    bcrypt()->finish_hash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0) >= 0;
    if (!ok) return std::nullopt;
    return digest;
}

std::optional<Bytes> BcryptCrypto::pbkdf2_sha256(std::string_view password, const Bytes& salt,
                                                 std::uint64_t iterations, std::size_t length) {
    if (password.size() > std::numeric_limits<ULONG>::max() || salt.size() > std::numeric_limits<ULONG>::max() ||
        length > std::numeric_limits<ULONG>::max() || iterations == 0)
        return std::nullopt;
    // PBKDF2 runs on HMAC, so the provider has to be opened with the HMAC flag.
    const unique_algorithm_provider provider = open_provider(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    if (!provider) return std::nullopt;
    Bytes derived(length);
    Bytes salt_copy = salt;
    const NTSTATUS status = bcrypt()->derive_key_pbkdf2(
        provider.get(), bytes_of(password), static_cast<ULONG>(password.size()),
        salt_copy.empty() ? nullptr : salt_copy.data(), static_cast<ULONG>(salt_copy.size()), iterations,
        derived.data(), static_cast<ULONG>(derived.size()), 0);
    if (status < 0) return std::nullopt;
    return derived;
}

std::optional<Bytes> BcryptCrypto::random_bytes(std::size_t count) {
    if (count > std::numeric_limits<ULONG>::max() || !bcrypt()) return std::nullopt;
    Bytes bytes(count);
    if (count == 0) return bytes;
    // A null provider is valid only together with the system-preferred flag.
    if (bcrypt()->gen_random(nullptr, bytes.data(), static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0)
        return std::nullopt;
    return bytes;
}

}  // namespace kairon
