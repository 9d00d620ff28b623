/*
 * Builds the body of the export settings card from the project record. visible_export_sections
 * decides which platform sections appear, and export_settings_body assembles them from
 * target_rows, store_section and color_field. ExportSettingsBody hands that build to
 * use_cached_node, keyed on the record fields the body reads. Each control writes back through the
 * ProjectEditor: check boxes through flag or flag_at, the colour picker through text, and the hex
 * field through edit, but only after accepted_hex_color approves the typed text.
 */
#include "project_screen/export_settings_card.hpp"

#include <fmt/format.h>

#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "generate/export_targets.hpp"
#include "project_screen/cached_node.hpp"
#include "project_screen/constants.hpp"
#include "project_screen/hex_color_input.hpp"

namespace kv::project_screen {
namespace {

using store::ProjectState;

// One of the three row builders: desktop_target_rows, ios_target_rows,
// android_target_rows. Each box writes entry i of its flag list.
ui::Node target_rows(const ProjectEditor& editor, std::span<const generate::ExportTarget> table,
                     std::string_view id_prefix, std::vector<bool> ProjectState::*flags) {
    // The rows follow the table's length. The flag list is never indexed here; it is only handed
    // to target_enabled together with i, which decides each box's state.
    const std::vector<bool>& on = editor.project.peek().*flags;
    std::vector<ui::Node> rows;
    rows.reserve(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& t = table[i];
        // The id joins prefix and index, so "chk-ios-" and 2 give "chk-ios-2". The label's for
        // attribute carries the same id, so clicking a target's name toggles its box. The size
        // text joins width and height with a multiplication sign, so 1284 and 2778 give
        // "1284×2778".
        std::string id = fmt::format("{}{}", id_prefix, i);
        rows.push_back(ui::el("div")
                           .cls("export-target-row")
                           .add(ui::el("input")
                                    .attr("type", "checkbox")
                                    .attr("id", id)
                                    .checked(generate::target_enabled(on, i))
                                    .on_change(editor.flag_at(flags, i)),
                                ui::el("label")
                                    .attr("for", id)
                                    .cls("export-target-label")
                                    .add(ui::el("span").cls("export-target-name").add(t.label),
                                         ui::el("span")
                                             .cls("export-target-dim")
                                             .add(fmt::format("{}\u00D7{}", t.width, t.height)))));
    }
    return ui::el("div").cls("export-targets").children(std::move(rows));
}

// The iOS or Android section: its switch, and its rows while the switch is on.
ui::Node store_section(const ProjectEditor& editor, std::string_view id, std::string_view label_class,
                       std::string_view label, bool ProjectState::*switch_field, ui::Node rows) {
    // The caller builds the rows before this check, but they are placed only while the switch is
    // on; otherwise ui::none stands in their place beside the header.
    const bool on = editor.project.peek().*switch_field;
    return ui::el("div")
        .cls("export-section")
        .add(ui::el("div")
                 .cls("export-platform-header")
                 .add(ui::el("input")
                          .attr("type", "checkbox")
                          .attr("id", std::string(id))
                          .checked(on)
                          .on_change(editor.flag(switch_field)),
                      ui::el("label").attr("for", std::string(id)).cls(std::string(label_class)).add(label)),
             on ? std::move(rows) : ui::none());
}

// Each colour: a picker that stores what the page delivers, and a hex field
// that stores only an accepted text.
ui::Node color_field(const ProjectEditor& editor, std::string_view label, std::string_view placeholder,
                     std::string ProjectState::*field) {
    // The picker and the hex field both show this one stored string, so an accepted hex entry also
    // moves the picker.
    const std::string& colour = editor.project.peek().*field;
    return ui::el("div")
        .cls("color-field")
        .add(ui::el("label").add(label),
             ui::el("div")
                 .cls("color-picker-row")
                 .add(ui::el("input").attr("type", "color").value(colour).on_input(editor.text(field)),
                      ui::el("input")
                          .attr("type", "text")
                          .cls("hex-input")
                          .value(colour)
                          .attr("placeholder", std::string(placeholder))
                          .attr("maxlength", std::string(HEX_MAXLENGTH))
                          .on_input([editor, field](ui::Event& e) {
                              // This runs on every keystroke. A partial entry such as "#1a2" gives
                              // no value and nothing is written, so the record keeps the last
                              // accepted colour.
                              auto accepted = accepted_hex_color(e.value());
                              if (accepted) editor.edit([&](ProjectState& s) { s.*field = std::move(*accepted); });
                          })));
}

// Declared ahead so that ExportSettingsBody can call it while its definition stays in the later
// anonymous namespace.
ui::Node export_settings_body(const ProjectEditor& editor, const ProjectState& s);

}  // namespace

// A store section shows when the platform includes that store or when its export switch is on. For
// example, the Desktop platform with export_ios true shows the Desktop and iOS sections. Desktop
// shows only for exactly PlatformType::Desktop. Once the switch is off on a platform without that
// store, the whole section, switch included, is hidden.
ExportSections visible_export_sections(const ProjectState& state) {
    return {
        .desktop = state.platform_type == store::PlatformType::Desktop,
        .ios = store::platform_includes_ios(state.platform_type) || state.export_ios,
        .android = store::platform_includes_android(state.platform_type) || state.export_android,
    };
}

ui::Node ExportSettingsBody(const CardProps& props) {
    const ProjectEditor& editor = props.editor;
    // The tuple holds every ProjectState field that export_settings_body reads: the platform, both
    // switches, the three target lists and both colours. Two records equal in these fields
    // therefore give the same body.
    const ProjectState& s = editor.project.read();
    auto key = std::tuple(s.platform_type, s.export_ios, s.export_android, s.ios_targets, s.android_targets,
                          s.desktop_targets, s.primary_color, s.secondary_color);
    return use_cached_node(std::move(key), [&] { return export_settings_body(editor, s); });
}

namespace {

ui::Node export_settings_body(const ProjectEditor& editor, const ProjectState& s) {
    // The sections are decided once from s. A hidden section stays ui::none, so the grid is always
    // given four children in a fixed order.
    const ExportSections shown = visible_export_sections(s);
    ui::Node desktop = ui::none();
    if (shown.desktop) {
        // Desktop has a plain label instead of a switch, so its rows show whenever the section
        // does.
        desktop = ui::el("div")
                      .cls("export-section")
                      .add(ui::el("div")
                               .cls("export-platform-header")
                               .add(ui::el("span").cls("export-platform-label").add(DESKTOP_SECTION_LABEL)),
                           target_rows(editor, generate::DESKTOP_EXPORT_TARGETS, "chk-desktop-",
                                       &ProjectState::desktop_targets),
                           ui::el("p").cls("settings-hint").add(DESKTOP_HINT));
    }
    ui::Node ios = ui::none();
    if (shown.ios) {
        // The iOS rows are built here, before store_section decides whether they are placed.
        ios = store_section(editor, "chk-ios", "export-platform-label export-ios-label", IOS_SECTION_LABEL,
                            &ProjectState::export_ios,
                            target_rows(editor, generate::IOS_EXPORT_TARGETS, "chk-ios-", &ProjectState::ios_targets));
    }
    ui::Node android = ui::none();
    if (shown.android) {
        android = store_section(
            editor, "chk-android", "export-platform-label export-android-label", ANDROID_SECTION_LABEL,
            &ProjectState::export_android,
            target_rows(editor, generate::ANDROID_EXPORT_TARGETS, "chk-android-", &ProjectState::android_targets));
    }
    // The colour section does not depend on the platform and is built on every call.
    ui::Node colours =
        ui::el("div")
            .cls("export-section")
            .add(ui::el("p").cls("export-section-label").add(COLORS_LABEL),
                 ui::el("div")
                     .cls("color-inputs")
                     .add(color_field(editor, PRIMARY_LABEL, PRIMARY_PLACEHOLDER, &ProjectState::primary_color),
                          color_field(editor, SECONDARY_LABEL, SECONDARY_PLACEHOLDER, &ProjectState::secondary_color)));
    return ui::el("div")
        .cls("export-settings-grid")
        .add(std::move(desktop), std::move(ios), std::move(android), std::move(colours));
}

}  // namespace

}  // namespace kv::project_screen
