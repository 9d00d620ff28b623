#pragma once

#include "project_screen/card_props.hpp"
#include "store/project_state.hpp"
#include "ui/node.hpp"

namespace kv::project_screen {

// The inside of "3. Export Settings": a section per platform with its size
// check boxes, the two export switches, and the two colours.
// Rendered below the card's heading, inside its frame (card_frames.hpp).
ui::Node ExportSettingsBody(const CardProps& props);

// Which platform sections the card shows: Desktop for the Desktop platform;
// iOS and Android for a platform with that store, or while its switch is on.
struct ExportSections {
    bool desktop = false;
    bool ios = false;
    bool android = false;
    bool operator==(const ExportSections&) const = default;
};
ExportSections visible_export_sections(const store::ProjectState& state);

}  // namespace kv::project_screen
