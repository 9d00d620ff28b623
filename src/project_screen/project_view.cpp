/*
 * Builds the project screen: it makes every signal, effect and kept value it owns, gathers the
 * signals in ScreenSignals, and hands them to the header, settings popup, cards, generate row,
 * error card and output panel. All state lives in these hooks, so the same hook calls must run in
 * the same order on every render. Four effects follow the settings flag, the logs and the tab, the
 * task statuses and the language picker, and run page scripts from page_effects.
 */
#include "project_screen/project_view.hpp"

#include <memory>

#include "project_screen/card_frames.hpp"
#include "project_screen/generate_row.hpp"
#include "project_screen/generated_images_view.hpp"
#include "project_screen/header_row.hpp"
#include "project_screen/output_panel.hpp"
#include "project_screen/page_effects.hpp"
#include "shell/settings_popup.hpp"
#include "store/project_load.hpp"
#include "ui/hooks.hpp"

namespace kv::project_screen {
namespace {

// A project with no locales starts on the store's default locale.
std::string first_locale(const store::ProjectState& state) {
    return state.locales.empty() ? store::default_locale() : state.locales.front();
}

}  // namespace

ui::Node ProjectView(const shell::ProjectViewProps& props) {
    ScreenSignals s;
    s.project_dir = props.project_dir;
    // The hooks in their fixed order; the initial values are taken at the
    // first render only.
    s.settings = ui::use_context<SettingsSignal>();                                            // 1
    s.project = ui::use_signal([&] { return store::load_project_state(props.project_dir); });  // 2
    const auto screenshots_dir = generate::screenshots_dir_of(props.project_dir);
    s.gen_status = ui::use_signal(GenerationStatus::idle());                           // 3
    s.progress_log = ui::use_signal(ProgressLog{});                                    // 4
    s.show_settings = ui::use_signal(false);                                           // 5
    s.output_tab = ui::use_signal(OutputTab::Progress);                                // 6
    // Must come after hook 2, since its first value comes from the loaded project.
    s.active_locale = ui::use_signal([&] { return first_locale(s.project.peek()); });  // 7
    s.lang_picker_open = ui::use_signal(false);                                        // 8
    ui::use_effect([show = s.show_settings] { body_overflow_effect(show); });          // 9
    s.asc_status = ui::use_signal(PublishStatus::idle());                              // 10
    s.asc_log = ui::use_signal(LogLines{});                                            // 11
    s.gplay_status = ui::use_signal(PublishStatus::idle());                            // 12
    s.gplay_log = ui::use_signal(LogLines{});                                          // 13
    s.build_status = ui::use_signal(BuildStatus::idle());                              // 14
    s.build_log = ui::use_signal(LogLines{});                                          // 15
    // By this point s holds all four logs. The effect captures a copy of s, so it must come after
    // hook 15.
    ui::use_effect([s] { log_autoscroll_effect(s); });                                 // 16

    // Kept for the screen's lifetime: the mark both generate buttons share,
    // the previews' address version, and the popup's close handler (so the
    // popup does not render again with each render of the screen).
    auto& run_in_flight = ui::use_hook([] { return std::make_shared<bool>(false); });
    // This one version signal goes to both the generate row and the output panel, so both use the
    // same version for the previews' addresses.
    auto preview_version = ui::use_signal([] { return next_preview_version(); });
    auto& on_settings_close =
        ui::use_hook([&] { return ui::Callback<>([show = s.show_settings] { show.set(false); }); });
    // The work brought into view when a task starts or fails, and the
    // language dropdown kept inside the page.
    auto& last_phases = ui::use_hook([] { return std::make_shared<WorkPhases>(); });
    // The effect keeps a copy of the shared pointer, so each run compares with the phases the
    // previous run stored.
    ui::use_effect([s, last = last_phases] { reveal_work_effect(s, *last); });
    ui::use_effect([open = s.lang_picker_open] { dropdown_in_view_effect(open); });
    // Tells an observer from the context, if there is one, about the screen's signals, at the
    // first render only; true is just the hook's kept value.
    ui::use_hook([&] {
        if (auto observer = ui::try_use_context<ScreenObserver>(); observer && observer->on_mount)
            observer->on_mount(s);
        return true;
    });

    // Without GenerationServices in the context, a default-built one is used.
    const auto services = ui::try_use_context<GenerationServices>().value_or(GenerationServices{});
    const GenerateRowInputs generate{
        .screen = {.project = s.project,
                   .gen_status = s.gen_status,
                   .progress_log = s.progress_log,
                   .output_tab = s.output_tab,
                   .screenshots_dir = screenshots_dir,
                   .project_dir = props.project_dir,
                   .run_in_flight = run_in_flight},
        .settings = s.settings,
        .service_url = services.image_service_url,
        .jobs = services.jobs,
        .preview_version = preview_version,
    };
    // Both are read, so the screen renders again when the generation status or the popup flag
    // changes.
    const GenerationStatus& status = s.gen_status.read();
    const bool show_settings = s.show_settings.read();

    // The children come in page order: header, popup when shown, cards, generate row, error card,
    // then the output panel.
    return ui::el("div")
        .cls("app-container")
        .add(ui::component(HeaderRow, HeaderRowProps{props.project_dir, props.on_back, s.show_settings}),
             show_settings ? ui::component(shell::SettingsPopup, shell::SettingsPopupProps{on_settings_close})
                           : ui::none(),
             card_frames(CardProps{ProjectEditor{s.project, props.project_dir}, s.active_locale, s.lang_picker_open}),
             generate_row(status, generate), error_card(status, s.gen_status),
             ui::component(OutputPanel, OutputPanelProps{s, preview_version}));
}

}  // namespace kv::project_screen
