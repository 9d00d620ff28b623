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

// Card i of a language's images, numbered i + 1, with its caption.
ui::Node source_image_card(const CardProps& props, const std::string& locale, std::size_t i,
                           const std::filesystem::path& source, const store::ScreenshotText& caption);

// The multi-file dialog, then the picked files added to `locale`, the
// language selected at the click, whatever is selected when it answers.
// A cancelled dialog changes nothing.
ui::Task<> choose_source_images(std::string locale, std::filesystem::path project_dir, ProjectSignal project);

}  // namespace kv::project_screen
