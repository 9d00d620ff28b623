/*
 * Reads a service-account JSON document with the streaming JsonReader, keeping only the string
 * values of client_email and private_key and skipping every other member. A document whose single
 * value is not an object is skipped whole but must still be well formed, and gives an account with
 * both texts empty.
 */
#include "release/service_account.hpp"

#include "store/json_reader.hpp"

namespace kv::release {

std::expected<ServiceAccount, std::string> parse_service_account(std::string_view text) {
    ServiceAccount account;
    store::JsonReader reader(text);
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != store::JsonReader::Kind::Object) {
        if (auto skipped = reader.skip(); !skipped) return std::unexpected(skipped.error());
    } else {
        if (auto begun = reader.begin_object(); !begun) return std::unexpected(begun.error());
        std::string key;
        for (;;) {
            auto more = reader.next_key(key);
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            // Only the two wanted keys get a target; any other key's value is skipped.
            std::string* field = key == "client_email"  ? &account.client_email
                                 : key == "private_key" ? &account.private_key
                                                        : nullptr;
            auto value_kind = reader.peek();
            if (!value_kind) return std::unexpected(value_kind.error());
            if (field && *value_kind == store::JsonReader::Kind::String) {
                auto value = reader.string();
                if (!value) return std::unexpected(value.error());
                *field = std::move(*value);
            } else {
                // A repeated key whose later value is not a string clears the earlier one:
                // {"private_key":"k","private_key":1} gives an empty key.
                if (field) field->clear();
                if (auto skipped = reader.skip(); !skipped) return std::unexpected(skipped.error());
            }
        }
    }
    // Fails when anything but white space follows the one value.
    if (auto finished = reader.finish(); !finished) return std::unexpected(finished.error());
    return account;
}

}  // namespace kv::release
