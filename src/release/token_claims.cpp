/*
 * Serializes the two claim sets to compact JSON with ordered_json, so members come out in the
 * order assigned here, for example {"iss":"…","iat":1000,"exp":2200,"aud":"appstoreconnect-v1"}.
 * The result is the exact payload text that gets signed.
 */
#include "release/token_claims.hpp"

#include <nlohmann/json.hpp>

namespace kv::release {
namespace {

std::string compact(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string serialize_app_store_connect_claims(const AppStoreConnectClaims& claims) {
    nlohmann::ordered_json json;
    json["iss"] = claims.iss;
    json["iat"] = claims.iat;
    json["exp"] = claims.exp;
    json["aud"] = claims.aud;
    return compact(json);
}

// Play claims put scope and aud before the two times, the order of the struct's fields.
std::string serialize_play_claims(const PlayServiceAccountClaims& claims) {
    nlohmann::ordered_json json;
    json["iss"] = claims.iss;
    json["scope"] = claims.scope;
    json["aud"] = claims.aud;
    json["iat"] = claims.iat;
    json["exp"] = claims.exp;
    return compact(json);
}

}  // namespace kv::release
