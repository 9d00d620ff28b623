/*
 * Checks reveal_target, which compares the work phases before and after a status change and picks
 * what the page should bring into view. Statuses bundles one generation status, two publish
 * statuses and one build status, all idle by default. Each row pairs two Statuses with the
 * expected RevealTarget, and the loop turns both into phases before comparing.
 */
#include "project_screen/page_effects.hpp"

#include <gtest/gtest.h>

namespace kv::project_screen {
namespace {

struct Statuses {
    GenerationStatus gen = GenerationStatus::idle();
    PublishStatus asc = PublishStatus::idle();
    PublishStatus play = PublishStatus::idle();
    BuildStatus build = BuildStatus::idle();
    // Builds WorkPhases in the field order gen, asc, play, build; a Statuses left at its defaults
    // gives all-idle phases, which is what each {} in the table stands for.
    WorkPhases phases() const { return {phase_of(gen), phase_of(asc), phase_of(play), phase_of(build)}; }
};

TEST(RevealWork, AStartOrANewFailureIsShownAndNothingElse) {
    using G = GenerationStatus;
    using P = PublishStatus;
    using B = BuildStatus;
    // Shorthand for a Statuses whose only non-idle field is the generation status; the designated
    // initialiser leaves the other three at idle.
    const auto gen = [](G g) { return Statuses{.gen = std::move(g)}; };
    // The rows show the rules. Entering work from an idle, done or error phase reveals the output
    // panel, while moving between generating_ai and compositing reveals nothing. A generation
    // error reveals the error card only when its message differs from the one before. An upload
    // error or a refused build reveals the panel. A generation error wins over a build start in
    // the same step.
    const struct {
        const char* what;
        Statuses before, now;
        RevealTarget target;
    } cases[] = {
        {"a manual run starts", {}, gen(G::generating_manual()), RevealTarget::OutputPanel},
        {"an AI run starts after a failed one", gen(G::error("x")), gen(G::generating_ai()), RevealTarget::OutputPanel},
        {"an AI run composites its frame", gen(G::generating_ai()), gen(G::compositing()), RevealTarget::None},
        {"and asks for the next", gen(G::compositing()), gen(G::generating_ai()), RevealTarget::None},
        {"a run fails", gen(G::generating_ai()), gen(G::error("401")), RevealTarget::ErrorCard},
        {"a check fails", {}, gen(G::error("No images")), RevealTarget::ErrorCard},
        {"another check fails", gen(G::error("No images")), gen(G::error("No key")), RevealTarget::ErrorCard},
        {"the same failure stays", gen(G::error("No images")), gen(G::error("No images")), RevealTarget::None},
        {"a run ends well", gen(G::generating_manual()), gen(G::done()), RevealTarget::None},
        {"the error card is dismissed", gen(G::error("x")), gen(G::idle()), RevealTarget::None},
        {"an upload starts", {}, {.asc = P::uploading()}, RevealTarget::OutputPanel},
        {"an upload fails", {.play = P::uploading()}, {.play = P::error("HTTP 409")}, RevealTarget::OutputPanel},
        {"an upload ends well", {.asc = P::uploading()}, {.asc = P::uploaded()}, RevealTarget::None},
        {"a build is refused by its checks", {}, {.build = B::error("No slug")}, RevealTarget::OutputPanel},
        {"a build starts",
         {.build = B::success("build_apk.sh")},
         {.build = B::running("build_apk.sh")},
         RevealTarget::OutputPanel},
        {"a build ends well",
         {.build = B::running("build_apk.sh")},
         {.build = B::success("build_apk.sh")},
         RevealTarget::None},
        {"a failed run wins over a build start",
         {.gen = G::generating_ai()},
         {.gen = G::error("x"), .build = B::running("build_apk.sh")},
         RevealTarget::ErrorCard},
    };
    // Each row's text is streamed into the failure message, so a failing row can be told apart
    // from the others.
    for (const auto& c : cases) {
        EXPECT_EQ(reveal_target(c.before.phases(), c.now.phases()), c.target) << c.what;
    }
}

}  // namespace
}  // namespace kv::project_screen
