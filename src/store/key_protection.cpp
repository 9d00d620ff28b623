/*
 * Seals a stored secret with AES-256-GCM under a per-user 32-byte key kept in a key file, and
 * opens it again. protect_key creates the key file when it is missing, lays out nonce, ciphertext
 * and tag in one buffer, base64-encodes the buffer and prefixes PROTECTED_KEY_PREFIX.
 * unprotect_key reverses those steps and only ever reads an existing key file. Both bind their
 * data to ASSOCIATED_DATA as additional authenticated data. The protect side reports failures as
 * error texts, while every failure on the unprotect side gives an empty string. SecretKey wipes
 * the key when it leaves scope, and key bytes copied from disk are cleansed.
 */
#include "store/key_protection.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/utf8.hpp"
#include "store/constants.hpp"

namespace kv::store {
namespace {

// 32 bytes is the AES-256 key size, 12 bytes the GCM nonce length set below, and 16 bytes the full
// GCM tag.
constexpr std::size_t KEY_SIZE = 32;
constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;
// Binds a sealed value to its purpose, so it cannot be reused elsewhere.
constexpr std::string_view ASSOCIATED_DATA = "korvalinth settings fal_key v1";

// Wipes the per-user key when it goes out of scope.
struct SecretKey {
    std::array<unsigned char, KEY_SIZE> bytes{};
    ~SecretKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

constexpr std::string_view BASE64_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each group of three bytes becomes four characters. A final group of one byte ends in "==" and
// one of two bytes ends in "=". The reserve is (n + 2) / 3 * 4, so 68 bytes give 92 characters.
std::string base64_encode(const std::vector<unsigned char>& data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        std::uint32_t chunk = static_cast<std::uint32_t>(data[i]) << 16;
        if (i + 1 < data.size()) chunk |= static_cast<std::uint32_t>(data[i + 1]) << 8;
        if (i + 2 < data.size()) chunk |= data[i + 2];
        out.push_back(BASE64_ALPHABET[(chunk >> 18) & 63]);
        out.push_back(BASE64_ALPHABET[(chunk >> 12) & 63]);
        out.push_back(i + 1 < data.size() ? BASE64_ALPHABET[(chunk >> 6) & 63] : '=');
        out.push_back(i + 2 < data.size() ? BASE64_ALPHABET[chunk & 63] : '=');
    }
    return out;
}

// Accepts only text whose length is a multiple of four. "=" counts as padding only in the last
// group and only in its third or fourth place; once padding has started, any further non-"=" is
// rejected. A "=" in any other place is not found in the alphabet and also fails. Each group
// yields three bytes less one per padding character, so a final group like "xx==" yields one byte.
std::optional<std::vector<unsigned char>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<unsigned char> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t chunk = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            std::uint32_t value = 0;
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                ++padding;
            } else {
                if (padding > 0) return std::nullopt;
                auto pos = BASE64_ALPHABET.find(c);
                if (pos == std::string_view::npos) return std::nullopt;
                value = static_cast<std::uint32_t>(pos);
            }
            chunk = (chunk << 6) | value;
        }
        out.push_back(static_cast<unsigned char>(chunk >> 16));
        if (padding < 2) out.push_back(static_cast<unsigned char>(chunk >> 8));
        if (padding < 1) out.push_back(static_cast<unsigned char>(chunk));
    }
    return out;
}

// Only a file of exactly KEY_SIZE bytes is taken as a key. The bytes read are wiped whether or not
// they were accepted.
bool read_key(const std::filesystem::path& key_file, SecretKey& key) {
    auto content = platform::read_regular_file(key_file, MAX_KEY_FILE_BYTES);
    if (!content) return false;
    bool ok = content->size() == KEY_SIZE;
    if (ok) std::copy(content->begin(), content->end(), key.bytes.begin());
    OPENSSL_cleanse(content->data(), content->size());
    return ok;
}

// O_EXCL with O_NOFOLLOW fails if anything, a symbolic link included, already exists at the path,
// and fchmod sets 0600 whatever the umask is. A failed mode change, a short write or a failed
// close all remove the partly written file.
bool write_new_key_file(const std::filesystem::path& path, const SecretKey& key) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok =
        ::fchmod(fd, 0600) == 0 && ::write(fd, key.bytes.data(), key.bytes.size()) == static_cast<ssize_t>(KEY_SIZE);
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

// The existing key, or a new random one stored with mode 0600. A key file is
// only ever put in place whole (written aside, then linked), so a concurrent
// creator's key is taken instead of being overwritten; a link, a pipe or a
// device at its name is replaced, never read from or written into.
bool load_or_create_key(const std::filesystem::path& key_file, SecretKey& key) {
    // Cut short at the NUL, the name would be another file's.
    if (platform::path_has_nul(key_file)) return false;
    // An existing valid key is always preferred, so a key is only generated when none can be read.
    if (read_key(key_file, key)) return true;
    if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1) return false;
    std::filesystem::path temp = key_file;
    temp += ".new";
    ::unlink(temp.c_str());
    if (!write_new_key_file(temp, key)) return false;
    // link never replaces an existing name: it fails with EEXIST when the key file is already
    // there, and then the key already in that file is read and used in place of the new one.
    bool placed = ::link(temp.c_str(), key_file.c_str()) == 0;
    if (!placed && errno == EEXIST && read_key(key_file, key)) {
        ::unlink(temp.c_str());
        return true;
    }
    // A damaged key file, or a file system without hard links.
    if (!placed) placed = ::rename(temp.c_str(), key_file.c_str()) == 0;
    ::unlink(temp.c_str());
    return placed;
}

}  // namespace

std::expected<std::string, std::string> protect_key(std::string_view plain, const std::filesystem::path& key_file) {
    // An empty value is returned empty without reading or creating the key file.
    if (plain.empty()) return std::string();
    SecretKey key;
    if (!load_or_create_key(key_file, key)) {
        return std::unexpected("the per-user key file cannot be read or created");
    }
    // The layout is the nonce in bytes [0, 12), the ciphertext in the next plain.size() bytes, and
    // the tag in the last 16. A 40-byte key makes 68 bytes.
    std::vector<unsigned char> sealed(NONCE_SIZE + plain.size() + TAG_SIZE);
    if (RAND_bytes(sealed.data(), static_cast<int>(NONCE_SIZE)) != 1) {
        return std::unexpected("no random bytes for the nonce");
    }
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    const auto* plain_bytes = reinterpret_cast<const unsigned char*>(plain.data());
    // The cipher is chosen before the nonce length can be set, and the key and nonce come only
    // after that, with the nonce taken from the buffer's first 12 bytes. The associated data goes
    // in through an update with no output. GCM adds no bytes at the final step, and the tag is
    // then copied into the buffer's last 16 bytes. The && chain stops at the first call that
    // fails.
    bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE_SIZE, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), sealed.data()) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(ASSOCIATED_DATA.data()),
                          static_cast<int>(ASSOCIATED_DATA.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), sealed.data() + NONCE_SIZE, &length, plain_bytes,
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), sealed.data() + NONCE_SIZE + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TAG_SIZE, sealed.data() + NONCE_SIZE + plain.size()) == 1;
    if (!ok) return std::unexpected("encryption failed");
    return std::string(PROTECTED_KEY_PREFIX) + base64_encode(sealed);
}

std::string unprotect_key(std::string_view stored, const std::filesystem::path& key_file) {
    if (!stored.starts_with(PROTECTED_KEY_PREFIX)) return std::string(stored);
    auto sealed = base64_decode(stored.substr(PROTECTED_KEY_PREFIX.size()));
    // Anything shorter than a nonce and a tag (28 bytes) is not a sealed value.
    if (!sealed || sealed->size() < NONCE_SIZE + TAG_SIZE) return {};
    SecretKey key;
    // Only an existing key is read here, never a new one created, so a missing key file makes the
    // value unreadable.
    if (!read_key(key_file, key)) return {};

    const std::size_t cipher_size = sealed->size() - NONCE_SIZE - TAG_SIZE;
    std::string plain(cipher_size, '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    unsigned char* tag = sealed->data() + NONCE_SIZE + cipher_size;
    // The expected tag must be set before DecryptFinal_ex, which is the call that checks it and
    // fails on a mismatch; the decrypted bytes are written before that check.
    bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE_SIZE, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), sealed->data()) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(ASSOCIATED_DATA.data()),
                          static_cast<int>(ASSOCIATED_DATA.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                          sealed->data() + NONCE_SIZE, static_cast<int>(cipher_size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &length) == 1;
    // Even a value that opens correctly must be valid UTF-8. On any failure the decrypted buffer
    // is wiped before the empty result is returned.
    if (!ok || !platform::is_valid_utf8(plain)) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return {};
    }
    return plain;
}

}  // namespace kv::store
