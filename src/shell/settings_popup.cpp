/*
 * Renders the Settings popup and keeps every edit stored: each control handler writes one field of
 * the shared settings signal and then saves the whole record, through the SettingsFile found in
 * context or the store's defaults. On mount, two effects spawn tasks that fill local signals with
 * the keychain's signing identities and the installed provisioning profiles; while a list is empty
 * the popup shows a free-text field in place of a select. Inference steps are parsed and clamped
 * before they are written, and a profile can also be chosen through a file dialog.
 */
#include "shell/settings_popup.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/utf8.hpp"
#include "shell/constants.hpp"
#include "shell/signing_identities.hpp"
#include "store/settings.hpp"
#include "ui/hooks.hpp"

namespace kv::shell {

namespace fs = std::filesystem;

namespace {

// Writes one field, ends the write (readers render again), then saves a copy
// of the whole record; the save's outcome is not looked at.
template <class F>
void write_and_save(const SettingsSignal& settings, const SettingsFile& file, F&& change) {
    {
        auto write = settings.write();
        std::forward<F>(change)(*write);
    }
    const store::Settings& copy = settings.peek();
    // A context SettingsFile whose save is empty still falls back to the store's saver, member by
    // member.
    if (file.save) {
        file.save(copy);
    } else {
        store::save_settings(copy);
    }
}

// The handler of a text control that stores its value verbatim in `field`.
ui::Handler text_setter(const SettingsSignal& settings, const SettingsFile& file, std::string store::Settings::*field) {
    // Everything is captured by value, so the handler holds nothing from the render that built it.
    return [settings, file, field](ui::Event& e) {
        write_and_save(settings, file, [&](store::Settings& s) { s.*field = e.value(); });
    };
}

ui::Node hint(const std::string& text) { return ui::el("p").cls("settings-hint").add(text); }

ui::Node choose_option(const std::string& text) {
    // An empty, disabled and preselected option shows a prompt while nothing is stored and cannot
    // be picked back once a real value is chosen.
    return ui::el("option").attr("value", "").disabled(true).selected(true).add(text);
}

}  // namespace

SettingsFile use_settings_file() {
    // Without a SettingsFile in context an empty one is used; only path is filled here, and an
    // empty save is left for write_and_save to fall back on.
    SettingsFile file = ui::try_use_context<SettingsFile>().value_or(SettingsFile{});
    if (!file.path) file.path = store::settings_path;
    return file;
}

// Accepts one optional leading '+' followed by decimal digits only: "", "+", "-3", "1.5" and " 7"
// all give nothing.
std::optional<std::uint32_t> parse_inference_steps(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the value stays at most 2^32−1 before the next multiply and
        // never wraps in 64 bits: "4294967295" passes, "4294967296" fails.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Runs on every input event, so partial text such as an empty field while the user clears it
// simply writes nothing.
void on_inference_steps_input(const SettingsSignal& settings, const SettingsFile& file, std::string_view text) {
    const auto parsed = parse_inference_steps(text);
    if (!parsed) return;  // the typed text stays until the next render puts the stored number back
    // An out-of-range number is clamped, not refused: typing 0 stores MIN_INFERENCE_STEPS.
    const std::uint32_t steps = std::clamp(*parsed, MIN_INFERENCE_STEPS, MAX_INFERENCE_STEPS);
    write_and_save(settings, file, [steps](store::Settings& s) { s.inference_steps = steps; });
}

std::vector<ui::Node> identity_options(const std::vector<std::string>& identities, const std::string& apple_identity) {
    std::vector<ui::Node> options;
    options.reserve(identities.size() + 1);
    // The prompt appears only while no identity is stored, so the select does not seem to have one
    // chosen; a stored identity missing from the list gets no option.
    if (apple_identity.empty()) options.push_back(choose_option("\u2014 choose identity \u2014"));
    for (const std::string& identity : identities) {
        options.push_back(ui::el("option").attr("value", identity).selected(identity == apple_identity).add(identity));
    }
    return options;
}

std::vector<ui::Node> profile_options(const std::vector<ProvisioningProfile>& profiles,
                                      const std::string& provisioning_profile) {
    std::vector<ui::Node> options;
    options.reserve(profiles.size() + 1);
    if (provisioning_profile.empty()) options.push_back(choose_option("\u2014 choose profile \u2014"));
    for (const ProvisioningProfile& profile : profiles) {
        options.push_back(ui::el("option")
                              .attr("value", profile.path)
                              .selected(profile.path == provisioning_profile)
                              .add(profile.name));
    }
    return options;
}

ui::Task<> choose_provisioning_profile(SettingsSignal settings, SettingsFile file) {
    const ui::FileDialog dialog{.title = std::string(PROFILE_DIALOG_TITLE),
                                .filters = {{std::string(PROFILE_FILTER_NAME), {std::string(PROFILE_EXTENSION)}}}};
    auto picked = co_await ui::open_file_dialog(dialog);
    // Cancelling the dialog leaves the settings unchanged.
    if (!picked) co_return;
    // Made text the same lossy way as listed profile paths, so a picked file that is also listed
    // matches that option's value.
    std::string path = platform::utf8_lossy(picked->string());
    write_and_save(settings, file, [&](store::Settings& s) { s.provisioning_profile = std::move(path); });
}

ui::Node SettingsPopup(const SettingsPopupProps& props) {
    auto settings = ui::use_context<SettingsSignal>();
    const SettingsFile file = use_settings_file();
    // Copies: the handlers below may write the signal while this render's values are in use.
    const store::Settings& stored = settings.read();
    const std::string fal_key = stored.fal_key;
    const std::string phone_style = stored.phone_style;
    const std::uint32_t inference_steps = stored.inference_steps;
    const std::string apple_identity = stored.apple_identity;
    const std::string provisioning_profile = stored.provisioning_profile;
    const std::string ios_short_version = stored.ios_short_version;

    // Each effect reads no signal: it runs once per mount, after the first render.
    auto identities = ui::use_signal(std::vector<std::string>{});
    // The loaded list reaches the popup through identities, read further down; the first render
    // sees only the empty initial vector.
    auto load_identities_effect = [identities] { ui::spawn(load_signing_identities(identities)); };
    ui::use_effect(load_identities_effect);
    auto profiles = ui::use_signal(std::vector<ProvisioningProfile>{});
    auto load_profiles_effect = [profiles] { ui::spawn(load_provisioning_profiles(profiles)); };
    ui::use_effect(load_profiles_effect);

    auto on_close = props.on_close;
    auto on_settings_backdrop_click = [on_close] { on_close(); };
    auto on_settings_close_click = [on_close] { on_close(); };
    const ui::Handler on_fal_key_input = text_setter(settings, file, &store::Settings::fal_key);
    const ui::Handler on_phone_style_input = text_setter(settings, file, &store::Settings::phone_style);
    // A custom handler, unlike text_setter: text that does not parse writes nothing, instead of
    // being stored verbatim.
    auto on_inference_steps_input_handler = [settings, file](ui::Event& e) {
        on_inference_steps_input(settings, file, e.value());
    };
    const ui::Handler on_apple_identity_input = text_setter(settings, file, &store::Settings::apple_identity);
    // The select's change and the text field's input share one setter because both deliver the
    // identity as text; only one of the two controls exists in any render.
    const ui::Handler on_apple_identity_change = on_apple_identity_input;
    const ui::Handler on_profile_path_input = text_setter(settings, file, &store::Settings::provisioning_profile);
    const ui::Handler on_profile_change = on_profile_path_input;
    // The dialog runs as a spawned task so the click returns at once; the task writes the setting
    // only if a file is picked.
    auto on_browse_profile_click = [settings, file] { ui::spawn(choose_provisioning_profile(settings, file)); };
    const ui::Handler on_ios_version_input = text_setter(settings, file, &store::Settings::ios_short_version);

    const std::vector<std::string>& identity_list = identities.read();
    // An empty list, whether still loading or nothing found, gives a free-text field; once
    // identities are present a select takes over with the stored value preselected.
    ui::Node identity_control =
        identity_list.empty()
            ? ui::fragment({ui::el("input")
                                .cls("text-input")
                                .attr("placeholder", "Apple Distribution: Name (TEAMID)")
                                .value(apple_identity)
                                .on_input(on_apple_identity_input),
                            hint("No signing identities found in keychain.")})
            : ui::fragment({ui::el("select")
                                .cls("text-input")
                                .value(apple_identity)
                                .on_change(on_apple_identity_change)
                                .children(identity_options(identity_list, apple_identity)),
                            hint("Loaded from keychain \u00B7 Distribution identities listed first")});

    const std::vector<ProvisioningProfile>& profile_list = profiles.read();
    // The same switch for profiles; the Browse button, which opens the file dialog, exists only
    // alongside the free-text field.
    ui::Node profile_control =
        profile_list.empty()
            ? ui::fragment({ui::el("div")
                                .cls("settings-path-row")
                                .add(ui::el("input")
                                         .cls("text-input")
                                         .attr("placeholder", "/Users/you/Downloads/YourApp.mobileprovision")
                                         .value(provisioning_profile)
                                         .on_input(on_profile_path_input),
                                     ui::el("button")
                                         .cls("btn settings-browse-btn")
                                         .add("Browse\u2026")
                                         .on_click(on_browse_profile_click)),
                            hint("No profiles found in ~/Library/MobileDevice/Provisioning Profiles")})
            : ui::fragment(
                  {ui::el("select")
                       .cls("text-input")
                       .value(provisioning_profile)
                       .on_change(on_profile_change)
                       .children(profile_options(profile_list, provisioning_profile)),
                   hint("Loaded from ~/Library/MobileDevice/Provisioning Profiles \u00B7 Distribution profiles listed "
                        "first")});

    // use_settings_file always fills path, so this call has a function to run.
    const std::string config_path = platform::utf8_lossy(file.path().string());
    const std::string domain(IMAGE_SERVICE_DOMAIN);

    // The backdrop is a sibling drawn before the popup; clicking it, like the close button, calls
    // on_close.
    return ui::fragment(
        {ui::el("div").cls("settings-backdrop").on_click(on_settings_backdrop_click),
         ui::el("div")
             .cls("settings-popup settings-popup-wide")
             .add(ui::el("div")
                      .cls("settings-header")
                      .add(ui::el("h2").add("Settings"),
                           ui::el("button").cls("btn btn-icon").add("\u2715").on_click(on_settings_close_click)),
                  ui::el("p").cls("settings-section-title").add("Screenshot Generation"),
                  ui::el("div")
                      .cls("settings-field")
                      .add(ui::el("label").add(domain + " API Key"),
                           ui::el("input")
                               .cls("text-input")
                               .attr("type", "password")
                               .attr("placeholder", "Enter your " + domain + " API key")
                               .value(fal_key)
                               .on_input(on_fal_key_input),
                           hint("Get a key at " + domain + "/dashboard/keys")),
                  ui::el("div")
                      .cls("settings-field")
                      .add(ui::el("label").add("Device Style"),
                           ui::el("input")
                               .cls("text-input")
                               .attr("placeholder", "modern smartphone")
                               .value(phone_style)
                               .on_input(on_phone_style_input),
                           hint("e.g. modern smartphone, iPhone 16, iPad Pro")),
                  ui::el("div")
                      .cls("settings-field")
                      .add(ui::el("label").add("Inference Steps"),
                           ui::el("input")
                               .cls("text-input")
                               .attr("type", "number")
                               .attr("min", std::to_string(MIN_INFERENCE_STEPS))
                               .attr("max", std::to_string(MAX_INFERENCE_STEPS))
                               .value(std::to_string(inference_steps))
                               .on_input(on_inference_steps_input_handler),
                           hint("More steps = better quality but slower (10\u201350)")),
                  ui::el("p").cls("settings-section-title").add("iOS Signing (all projects)"),
                  ui::el("div")
                      .cls("settings-field")
                      .add(ui::el("label").add("Apple Distribution Identity"), std::move(identity_control)),
                  ui::el("div")
                      .cls("settings-field")
                      .add(ui::el("label").add("Provisioning Profile"), std::move(profile_control)),
                  ui::el("div")
                      .cls("settings-field")
                      .add(ui::el("label").add("iOS App Version"),
                           ui::el("input")
                               .cls("text-input settings-short-input")
                               .attr("placeholder", "1.0")
                               .value(ios_short_version)
                               .on_input(on_ios_version_input),
                           hint("CFBundleShortVersionString, e.g. 1.0")),
                  ui::el("div").cls("settings-field settings-path").add(hint("Config: " + config_path)))});
}

}  // namespace kv::shell
