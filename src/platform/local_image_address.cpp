/*
 * Builds the page address of a local file. The path's native bytes are made UTF-8, replacing
 * invalid bytes, and then every byte outside the unreserved set is percent-encoded after
 * LOCAL_IMAGE_PREFIX, so even "/" becomes "%2F".
 */
#include "platform/local_image_address.hpp"

#include "platform/utf8.hpp"

namespace kv::platform {

std::string percent_encode_path(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // The high nibble comes first and the low nibble second, so byte 0x2F gives "%2F".
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0x0F]);
        }
    }
    return out;
}

std::string local_image_address(const std::filesystem::path& path) {
    std::string out(LOCAL_IMAGE_PREFIX);
    out += percent_encode_path(utf8_lossy(path.native()));
    return out;
}

}  // namespace kv::platform
