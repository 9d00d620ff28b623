#include "project_screen/source_list.hpp"

#include <fmt/format.h>

#include <utility>

#include "platform/local_image_address.hpp"
#include "platform/utf8.hpp"
#include "project_screen/constants.hpp"
#include "project_screen/source_edit.hpp"

namespace kv::project_screen {

namespace fs = std::filesystem;

ui::Task<> choose_source_images(std::string locale, fs::path project_dir, ProjectSignal project) {
    ui::FileDialog dialog;
    dialog.filters.push_back({std::string(IMAGES_FILTER_NAME), {IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end()}});
    auto picked = co_await ui::open_files_dialog(dialog);
    if (picked.empty()) co_return;
    const ProjectEditor editor{project, project_dir};
    editor.edit([&](store::ProjectState& s) { add_source_images(s, locale, picked); });
}

ui::Node source_images_row(const CardProps& props, std::size_t count) {
    return ui::el("div")
        .cls("lang-tab-images-row")
        .add(ui::el("button").cls("btn btn-sm").add(CHOOSE_IMAGES_TEXT).on_click([props] {
            ui::spawn(choose_source_images(props.active_locale.peek(), props.editor.project_dir, props.editor.project));
        }),
             count > 0 ? ui::el("span").cls("source-count").add(fmt::format("{}{}", count, SOURCE_COUNT_SUFFIX))
                       : ui::none());
}

std::vector<ui::Node> source_image_cards(const CardProps& props, const std::string& locale,
                                         const std::vector<fs::path>& sources,
                                         const std::vector<store::ScreenshotText>& captions) {
    const ProjectEditor& editor = props.editor;
    std::vector<ui::Node> cards;
    cards.reserve(sources.size());
    static const store::ScreenshotText EMPTY;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::string path_text = platform::utf8_lossy(sources[i].native());
        const store::ScreenshotText& caption = i < captions.size() ? captions[i] : EMPTY;
        const auto caption_input = [&](CaptionPart part, std::string_view placeholder, const std::string& value) {
            return ui::el("input")
                .cls("text-input small-input")
                .attr("placeholder", std::string(placeholder))
                .value(value)
                .on_input([editor, locale, i, part](ui::Event& e) {
                    editor.edit([&](store::ProjectState& s) { set_caption(s, locale, i, part, e.value()); });
                });
        };
        cards.push_back(
            ui::el("div")
                .cls("source-item")
                .add(ui::el("img").cls("source-thumb").attr("src", platform::local_image_address(sources[i])),
                     ui::el("div")
                         .cls("source-item-right")
                         .add(ui::el("div")
                                  .cls("source-info")
                                  .add(ui::el("span").cls("source-index").add(fmt::format("{}.", i + 1)),
                                       ui::el("span").cls("source-path").attr("title", path_text).add(path_text)),
                              ui::el("div")
                                  .cls("manual-inputs")
                                  .add(caption_input(CaptionPart::Title, TITLE_PLACEHOLDER, caption.title),
                                       caption_input(CaptionPart::Subtitle, SUBTITLE_PLACEHOLDER, caption.subtitle)),
                              ui::el("button")
                                  .cls("btn-remove")
                                  .attr("title", std::string(REMOVE_IMAGE_TITLE))
                                  .add(REMOVE_TEXT)
                                  .on_click([editor, active = props.active_locale, i] {
                                      const std::string selected = active.peek();
                                      editor.edit([&](store::ProjectState& s) { remove_source_image(s, selected, i); });
                                  }))));
    }
    return cards;
}

ui::Node SourceList(const CardProps& props) {
    const store::ProjectState& s = props.editor.project.read();
    const std::string& locale = props.active_locale.read();
    const auto sources = s.locale_sources.find(locale);
    if (sources == s.locale_sources.end() || sources->second.empty()) {
        return ui::el("p").cls("source-empty").add(SOURCE_EMPTY);
    }
    static const std::vector<store::ScreenshotText> NO_CAPTIONS;
    const auto captions = s.locale_texts.find(locale);
    return ui::el("div")
        .cls("source-list")
        .children(source_image_cards(props, locale, sources->second,
                                     captions == s.locale_texts.end() ? NO_CAPTIONS : captions->second));
}

}  // namespace kv::project_screen
