#pragma once

// Reading the store services' JSON answers, whose shape is never trusted: a
// member of the wrong type reads as missing.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kv::release {

// The member, when the value is an object that has it.
inline const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// The member, when it is a string.
inline std::optional<std::string> text_member(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* m = member(value, key);
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

// The member, when it is an array.
inline const nlohmann::json* list_member(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* m = member(value, key);
    return m && m->is_array() ? m : nullptr;
}

}  // namespace kv::release
