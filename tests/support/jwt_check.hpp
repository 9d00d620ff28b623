#pragma once

// What a store does with a signed token it receives: decode the three parts,
// check the algorithm and the signature with the public key. The fakes then
// check the claims themselves. Independent of the signer under test.

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace kv::testing {

struct CheckedJwt {
    nlohmann::json header;
    nlohmann::json claims;
};

// alg is "ES256" (raw 64-byte R||S) or "RS256"; the error says what was wrong.
std::expected<CheckedJwt, std::string> check_jwt(std::string_view token, std::string_view public_key_pem,
                                                 std::string_view alg);

}  // namespace kv::testing
