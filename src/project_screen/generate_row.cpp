/*
 * Builds the row with the AI and manual generate buttons, and the error card, from a
 * GenerationStatus value. Each click goes through start_run, which calls the matching generate
 * starter. It then gives preview_version a fresh number only if run_in_flight turned from false to
 * true across that call. The error card's Dismiss sets the status signal back to idle.
 */
#include "project_screen/generate_row.hpp"

#include "generate/ai_generation.hpp"
#include "generate/manual_generation.hpp"
#include "project_screen/busy_label.hpp"
#include "project_screen/constants.hpp"
#include "project_screen/generated_images_view.hpp"
#include "project_screen/shown_text.hpp"

namespace kv::project_screen {
namespace {

// Starts a run through `start`; previews get a new address only when one
// did start.
template <class Start>
void start_run(const GenerateRowInputs& inputs, Start&& start) {
    // This is sampled before the call. A click while a run is already in flight, or a start that
    // leaves run_in_flight false, does not touch preview_version, so the previews keep their
    // addresses.
    const bool was_running = *inputs.screen.run_in_flight;
    start();
    if (!was_running && *inputs.screen.run_in_flight) inputs.preview_version.set(next_preview_version());
}

}  // namespace

ui::Node generate_row(const GenerationStatus& status, const GenerateRowInputs& inputs) {
    const bool busy = status.busy();
    // The handlers capture a copy of inputs, so the signals and settings they use stay with the
    // button after this render returns.
    auto ai = ui::el("button").cls("btn btn-primary btn-generate").disabled(busy).on_click([inputs] {
        start_run(inputs, [&] {
            generate::start_ai_generation(inputs.screen, inputs.settings, inputs.service_url, inputs.jobs);
        });
    });
    add_busy_label(ai, status.ai_running(), "spinner", AI_BUTTON_BUSY, AI_BUTTON_LABEL);
    auto manual = ui::el("button").cls("btn btn-generate btn-manual").disabled(busy).on_click([inputs] {
        start_run(inputs, [&] { generate::start_manual_generation(inputs.screen, inputs.jobs); });
    });
    add_busy_label(manual, status.manual_running(), "spinner spinner-dark", MANUAL_BUTTON_BUSY, MANUAL_BUTTON_LABEL);
    return ui::el("div").cls("generate-row").add(std::move(ai), std::move(manual));
}

ui::Node error_card(const GenerationStatus& status, const ui::Signal<GenerationStatus>& gen_status) {
    // Nothing is rendered unless the status is an error. Dismiss then sets idle, which removes the
    // card.
    if (!status.is_error()) return ui::none();
    return ui::el("div")
        .cls("card error-card")
        .add(ui::el("p").add(shown_text(std::string(ERROR_PREFIX) + status.message)),
             ui::el("button").cls("btn btn-dismiss").add(DISMISS_TEXT).on_click([gen_status] {
                 gen_status.set(GenerationStatus::idle());
             }));
}

}  // namespace kv::project_screen
