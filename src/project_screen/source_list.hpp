#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "project_screen/card_props.hpp"
#include "store/project_state.hpp"
#include "ui/node.hpp"
#include "ui/task.hpp"

namespace kv::project_screen {

// The source screenshots of the selected language: a "source-list" of cards,
// or the "source-empty" note.
ui::Node SourceList(const CardProps& props);

// The "lang-tab-images-row" of the tab bar: "Choose Images…" and, for a
// language with images, their count.
ui::Node source_images_row(const CardProps& props, std::size_t count);

// The cards of one language's images, numbered from 1, with caption i in
// card i (empty fields past the end of captions).
std::vector<ui::Node> source_image_cards(const CardProps& props, const std::string& locale,
                                         const std::vector<std::filesystem::path>& sources,
                                         const std::vector<store::ScreenshotText>& captions);

// The multi-file dialog, then the picked files added to `locale`, the
// language selected at the click, whatever is selected when it answers.
// A cancelled dialog changes nothing.
ui::Task<> choose_source_images(std::string locale, std::filesystem::path project_dir, ProjectSignal project);

}  // namespace kv::project_screen
