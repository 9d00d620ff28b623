#pragma once

#include <string>
#include <string_view>

namespace kv::shell {

// The App Name lower-cased (full mapping), keeping only alphanumeric
// characters and "_": "Café-Über 2" gives "caféüber2".
std::string derived_slug(std::string_view app_name);

// The slug as typed when it is not empty, else the derived one.
std::string effective_slug(std::string_view typed_slug, std::string_view derived);

// "com.quendary.<slug>", or "com.company.app" without a slug.
std::string default_bundle_id(std::string_view effective);

}  // namespace kv::shell
