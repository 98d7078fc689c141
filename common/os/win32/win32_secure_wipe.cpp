/*
 * Overwrites memory with zeros in a way optimisation cannot remove.
 */
#include <windows.h>

#include "core/secret.h"

namespace kairon {

void secure_wipe(void* data, std::size_t size) {
    if (data != nullptr && size > 0) ::SecureZeroMemory(data, size);
}

}  // namespace kairon
