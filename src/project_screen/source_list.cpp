/*
 * Shows the source screenshots of the selected language and edits them. A button spawns a file
 * dialog task that adds the picked images, and each card edits its caption or removes its image
 * through the ProjectEditor. SourceList caches one shared node per card plus the list made of
 * them. A card is rebuilt only when its language, path or caption changes, and the list is remade
 * only when some card or the count changed; otherwise the same list node is placed again.
 */
#include "project_screen/source_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "platform/local_image_address.hpp"
#include "platform/utf8.hpp"
#include "project_screen/constants.hpp"
#include "project_screen/path_label.hpp"
#include "project_screen/source_edit.hpp"
#include "ui/hooks.hpp"

namespace kv::project_screen {

namespace fs = std::filesystem;

// Takes its arguments by value because the coroutine runs on after the click that started it
// returns.
ui::Task<> choose_source_images(std::string locale, fs::path project_dir, ProjectSignal project) {
    ui::FileDialog dialog;
    dialog.filters.push_back({std::string(IMAGES_FILTER_NAME), {IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end()}});
    auto picked = co_await ui::open_files_dialog(dialog);
    // An empty pick, as from a cancelled dialog, ends without editing.
    if (picked.empty()) co_return;
    const ProjectEditor editor{project, project_dir};
    editor.edit([&](store::ProjectState& s) { add_source_images(s, locale, picked); });
}

ui::Node source_images_row(const CardProps& props, std::size_t count) {
    return ui::el("div")
        .cls("lang-tab-images-row")
        .add(ui::el("button").cls("btn btn-sm").add(CHOOSE_IMAGES_TEXT).on_click([props] {
            // peek reads the language selected at the moment of the click, and the task keeps that
            // value.
            ui::spawn(choose_source_images(props.active_locale.peek(), props.editor.project_dir, props.editor.project));
        }),
             count > 0 ? ui::el("span").cls("source-count").add(fmt::format("{}{}", count, SOURCE_COUNT_SUFFIX))
                       : ui::none());
}

ui::Node source_image_card(const CardProps& props, const std::string& locale, std::size_t i, const fs::path& source,
                           const store::ScreenshotText& caption) {
    const ProjectEditor& editor = props.editor;
    const std::string path_text = platform::utf8_lossy(source.native());
    const auto caption_input = [&](CaptionPart part, std::string_view placeholder, const std::string& value) {
        return ui::el("input")
            .cls("text-input small-input")
            .attr("placeholder", std::string(placeholder))
            .value(value)
            .on_input([editor, locale, i, part](ui::Event& e) {
                // locale, i and part were captured by value, so each keystroke edits caption i of
                // the language this card was built for.
                editor.edit([&](store::ProjectState& s) { set_caption(s, locale, i, part, e.value()); });
            });
    };
    return ui::el("div")
        .cls("source-item")
        .add(ui::el("img").cls("source-thumb").attr("src", platform::local_image_address(source)),
             ui::el("div")
                 .cls("source-item-right")
                 .add(ui::el("div")
                          .cls("source-info")
                          .add(ui::el("span").cls("source-index").add(fmt::format("{}.", i + 1)),
                               path_label("source-path", path_text)),
                      ui::el("div")
                          .cls("manual-inputs")
                          .add(caption_input(CaptionPart::Title, TITLE_PLACEHOLDER, caption.title),
                               caption_input(CaptionPart::Subtitle, SUBTITLE_PLACEHOLDER, caption.subtitle)),
                      ui::el("button")
                          .cls("btn-remove")
                          .attr("title", std::string(REMOVE_IMAGE_TITLE))
                          .add(REMOVE_TEXT)
                          .on_click([editor, active = props.active_locale, i] {
                              // Removal goes to the language selected at the click, read with
                              // peek.
                              const std::string& selected = active.peek();
                              editor.edit([&](store::ProjectState& s) { remove_source_image(s, selected, i); });
                          })));
}

namespace {

// What one card shows; a card whose key is unchanged is placed again as built.
struct CardKey {
    std::string locale;
    fs::path source;
    store::ScreenshotText caption;
    bool operator==(const CardKey&) const = default;
};

// The cards last built and the list made of them: an edit elsewhere in the
// project places the same list again, a caption edit rebuilds one card.
struct BuiltList {
    std::vector<CardKey> keys;
    std::vector<ui::SharedNode> cards;
    ui::SharedNode list;
};

}  // namespace

ui::Node SourceList(const CardProps& props) {
    auto& built = ui::use_hook([] { return BuiltList{}; });
    const store::ProjectState& s = props.editor.project.read();
    const std::string& locale = props.active_locale.read();
    const auto sources = s.locale_sources.find(locale);
    if (sources == s.locale_sources.end() || sources->second.empty()) {
        // Clearing the cache means the next non-empty list rebuilds every card.
        built = BuiltList{};
        return ui::el("p").cls("source-empty").add(SOURCE_EMPTY);
    }
    // Static so that captions can refer to a lasting empty list when the language has none.
    static const std::vector<store::ScreenshotText> NO_CAPTIONS;
    static const store::ScreenshotText EMPTY;
    const auto found = s.locale_texts.find(locale);
    const auto& captions = found == s.locale_texts.end() ? NO_CAPTIONS : found->second;
    const auto& paths = sources->second;
    // A changed count alone forces a new list even when every kept card matches.
    bool changed = !built.list || built.keys.size() != paths.size();
    // Resizing drops cards past the end or adds empty ones, which the loop then builds.
    built.keys.resize(paths.size());
    built.cards.resize(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Images beyond the caption list get an empty caption; typing into such a card goes
        // through set_caption, which creates the slot.
        CardKey key{locale, paths[i], i < captions.size() ? captions[i] : EMPTY};
        // For example, with three images and caption 2 edited, only index 1 fails this test and is
        // rebuilt, then the list is remade from the three shared cards.
        if (built.cards[i] && built.keys[i] == key) continue;
        built.cards[i] = ui::share(source_image_card(props, key.locale, i, key.source, key.caption));
        built.keys[i] = std::move(key);
        changed = true;
    }
    if (changed) {
        std::vector<ui::Node> cards;
        cards.reserve(built.cards.size());
        for (const auto& c : built.cards) cards.push_back(ui::shared(c));
        built.list = ui::share(ui::el("div").cls("source-list").children(std::move(cards)));
    }
    return ui::shared(built.list);
}

}  // namespace kv::project_screen
