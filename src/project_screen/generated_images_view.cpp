#include "project_screen/generated_images_view.hpp"

#include <fmt/format.h>

#include "project_screen/constants.hpp"
#include "ui/hooks.hpp"

namespace kv::project_screen {
namespace {

// The grid last built, kept while neither the addresses nor the version
// change: an edit elsewhere in the project renders this view again.
struct BuiltGrid {
    std::vector<std::string> urls;
    std::uint64_t version = 0;
    ui::SharedNode grid;
};

}  // namespace

std::uint64_t next_preview_version() {
    // The UI thread is the only caller.
    static std::uint64_t next = 0;
    return ++next;
}

std::vector<ui::Node> preview_items(const std::vector<std::string>& urls, std::uint64_t version) {
    std::vector<ui::Node> items;
    items.reserve(urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
        items.push_back(
            ui::el("div")
                .cls("preview-item")
                .add(ui::el("p").cls("preview-label").add(fmt::format("Screen {}", i + 1)),
                     ui::el("img").cls("preview-img").attr("src", fmt::format("{}?v={}", urls[i], version))));
    }
    return items;
}

ui::Node GeneratedImagesView(const GeneratedImagesProps& props) {
    auto& built = ui::use_hook([] { return BuiltGrid{}; });
    const auto& urls = props.project.read().generated_urls;
    const std::uint64_t version = props.preview_version.read();
    if (urls.empty()) return ui::el("p").cls("output-empty").add(GENERATED_EMPTY);
    if (!built.grid || built.version != version || built.urls != urls) {
        built.urls = urls;
        built.version = version;
        built.grid = ui::share(ui::el("div").cls("preview-grid").children(preview_items(urls, version)));
    }
    return ui::shared(built.grid);
}

}  // namespace kv::project_screen
