#pragma once

#include <string>

#include "shell/asset_host.hpp"

namespace kv::shell {

// The "localimg" handler: decodes the address and returns at once; the file
// is read on the blocking pool and the answer sent from there.
void serve_local_image(AssetHost& host, const std::string& uri, AssetResponder responder);

// Reads the whole file on the blocking pool and answers exactly once.
void read_local_image(AssetHost& host, std::string path, AssetResponder responder);

}  // namespace kv::shell
