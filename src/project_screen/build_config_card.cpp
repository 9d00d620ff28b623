/*
 * Renders the body of the Build Config card: four identity text inputs driven by the
 * IDENTITY_FIELDS table, then a row of platform buttons, all in one grid. BuildConfigBody keys
 * use_cached_node on the five project fields the body shows, so edits to other fields reuse the
 * cached subtree. Typing writes through editor.text with each row's member pointer. A platform
 * click goes through on_platform_select, which sets the platform and both export switches in one
 * edit.
 */
#include "project_screen/build_config_card.hpp"

#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "project_screen/cached_node.hpp"
#include "project_screen/constants.hpp"

namespace kv::project_screen {
namespace {

using store::PlatformType;
using store::ProjectState;

// The four identity texts, each stored exactly as typed (on_app_name_input,
// on_project_slug_input, on_ios_bundle_id_input, on_android_bundle_id_input).
struct IdentityField {
    std::string_view label;
    std::string_view placeholder;
    std::string_view hint;
    // A pointer to a ProjectState member does two jobs: s.*field reads the value shown, and
    // editor.text(field) gets the member to write.
    std::string ProjectState::*field;
};

const std::array<IdentityField, 4> IDENTITY_FIELDS{{
    {APP_NAME_LABEL, APP_NAME_PLACEHOLDER, APP_NAME_HINT, &ProjectState::app_name},
    {SLUG_LABEL, SLUG_PLACEHOLDER, SLUG_HINT, &ProjectState::project_slug},
    {IOS_BUNDLE_LABEL, BUNDLE_PLACEHOLDER, IOS_BUNDLE_HINT, &ProjectState::ios_bundle_id},
    {ANDROID_BUNDLE_LABEL, BUNDLE_PLACEHOLDER, ANDROID_BUNDLE_HINT, &ProjectState::android_bundle_id},
}};

// The display order of the buttons, which does not depend on the order of the enum.
constexpr std::array<PlatformType, 4> BUTTON_ORDER = {PlatformType::IosAndroid, PlatformType::Ios,
                                                      PlatformType::Android, PlatformType::Desktop};

// Stacks the label, the control and the hint in one build-config-field div. The four identity rows
// and the platform row all use it.
ui::Node config_field(std::string_view label, ui::Node control, std::string_view hint) {
    return ui::el("div")
        .cls("build-config-field")
        .add(ui::el("label").cls("build-config-label").add(label), std::move(control),
             ui::el("p").cls("settings-hint").add(hint));
}

ui::Node build_config_body(const ProjectEditor& editor, const ProjectState& s);

}  // namespace

void on_platform_select(const ProjectEditor& editor, PlatformType type) {
    // All three fields change in one edit, so the export switches always match the platform. For
    // example, choosing Ios sets export_ios to platform_includes_ios(Ios) and export_android to
    // platform_includes_android(Ios).
    editor.edit([type](ProjectState& s) {
        s.platform_type = type;
        s.export_ios = store::platform_includes_ios(type);
        s.export_android = store::platform_includes_android(type);
    });
}

std::vector<ui::Node> platform_buttons(const ProjectEditor& editor, PlatformType current) {
    std::vector<ui::Node> buttons;
    buttons.reserve(BUTTON_ORDER.size());
    for (PlatformType type : BUTTON_ORDER) {
        // Only the button whose type equals current gets platform-btn-active. Each handler copies
        // editor and type, so it outlives this loop.
        buttons.push_back(ui::el("button")
                              .classes({"platform-btn", {"platform-btn-active", type == current}})
                              .add(store::platform_type_label(type))
                              .on_click([editor, type] { on_platform_select(editor, type); }));
    }
    return buttons;
}

ui::Node BuildConfigBody(const CardProps& props) {
    const ProjectEditor& editor = props.editor;
    const ProjectState& s = editor.project.read();
    // This key holds every project field that build_config_body reads. A field added to the body
    // or to IDENTITY_FIELDS must also be added here, or the card keeps showing its old value.
    auto key = std::tuple(s.app_name, s.project_slug, s.ios_bundle_id, s.android_bundle_id, s.platform_type);
    return use_cached_node(std::move(key), [&] { return build_config_body(editor, s); });
}

namespace {

ui::Node build_config_body(const ProjectEditor& editor, const ProjectState& s) {
    std::vector<ui::Node> fields;
    // The extra slot is for the platform row, which is appended after the four identity rows.
    fields.reserve(IDENTITY_FIELDS.size() + 1);
    for (const IdentityField& f : IDENTITY_FIELDS) {
        fields.push_back(config_field(f.label,
                                      ui::el("input")
                                          .cls("text-input")
                                          .attr("placeholder", std::string(f.placeholder))
                                          .value(s.*f.field)
                                          .on_input(editor.text(f.field)),
                                      f.hint));
    }
    // The platform row goes last, in the same build-config-grid as the identity rows.
    fields.push_back(config_field(
        PLATFORM_LABEL, ui::el("div").cls("platform-selector").children(platform_buttons(editor, s.platform_type)),
        PLATFORM_HINT));
    return ui::fragment({
        ui::el("p").cls("hint card-hint").add(BUILD_CONFIG_HINT),
        ui::el("div").cls("build-config-grid").children(std::move(fields)),
    });
}

}  // namespace

}  // namespace kv::project_screen
