/*
 * Converts text in code page 932 or Shift_JIS to UTF-8 with the system's iconv. A scope-bound
 * handle owns the converter, and the decoding function feeds it the whole input, enlarging the
 * output whenever it is full. The result is the complete text or a message with the place where
 * conversion stopped, never a part of the text.
 */
#include "core/legacy_code_page.h"

#include <iconv.h>

#include <cerrno>
#include <system_error>

namespace kairon {
namespace {

class IconvHandle {
public:
    explicit IconvHandle(const char* from) : handle_(iconv_open("UTF-8", from)) {}
    ~IconvHandle() {
        if (valid()) iconv_close(handle_);
    }
    // A copy would close the same converter a second time.
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    // iconv_open reports failure as -1 cast to the handle type, not as null.
    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }

private:
    iconv_t handle_;
};

std::string reason(int error_number) { return std::generic_category().message(error_number); }

}  // namespace

Expected<std::string> decode_legacy_code_page(std::string_view bytes, LegacyEncoding encoding) {
    using Text = Expected<std::string>;
    const char* name = encoding == LegacyEncoding::windows_932 ? "CP932" : "SHIFT_JIS";
    IconvHandle converter(name);
    if (!converter.valid()) return Text::failure(std::string("cannot convert from ") + name + ": " + reason(errno));

    // iconv takes a non-const input pointer.
    std::string input(bytes);
    char* in = input.data();
    std::size_t in_left = input.size();
    std::string output;
    // One byte of these encodings never becomes more than three bytes of UTF-8.
    output.resize(input.size() * 3 + 16);
    char* out = output.data();
    std::size_t out_left = output.size();

    while (in_left > 0) {
        // iconv moves both pointers and lowers both counts itself, so each round goes on where the
        // last one stopped.
        if (iconv(converter.get(), &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1)) continue;
        const int error_number = errno;
        if (error_number == E2BIG) {
            // Resizing may move the buffer, so `out` is rebuilt from the number of bytes used.
            // With 28 bytes and 2 left, 26 are used; after doubling to 56, 30 are left.
            const std::size_t used = output.size() - out_left;
            output.resize(output.size() * 2);
            out = output.data() + used;
            out_left = output.size() - used;
            continue;
        }
        // On failure iconv stops at the start of the bad sequence: 4 of 10 bytes left means offset
        // 6, counted from zero.
        const std::size_t offset = input.size() - in_left;
        // EILSEQ for an invalid sequence, EINVAL for one cut off at the end of the input.
        return Text::failure(reason(error_number) + " at byte " + std::to_string(offset) + " (" + name + ")");
    }
    output.resize(output.size() - out_left);
    return output;
}

}  // namespace kairon
