#pragma once

#include <functional>
#include <string>

#include "platform/page_response.hpp"

namespace kv::shell {

// Answers one request of the page; callable once, from any thread.
using AssetResponder = std::move_only_function<void(platform::PageResponse)>;
// Gets the request's full address.
using AssetHandler = std::function<void(const std::string& uri, AssetResponder)>;

// What the root component needs of the desktop window beyond the runtime's services.
class AssetHost {
public:
    virtual ~AssetHost() = default;
    // Requests for addresses under "/<name>/" go to the handler, on the main thread.
    virtual void register_asset_handler(std::string name, AssetHandler handler) = 0;
    virtual void run_blocking(std::move_only_function<void()> job) = 0;
};

}  // namespace kv::shell
