/*
 * Mounts the five cards over a temporary project folder and gives tests helpers that read the fake
 * page and the saved project file. The constructor saves an optional starting state, loads it
 * back, and builds the harness from public signals that tests can read or set. on_disk reloads the
 * file, so each check sees what the cards wrote rather than what the signals hold.
 */
#pragma once

// The five cards mounted headless over a project folder of their own, as
// ProjectView places them.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project_screen/card_frames.hpp"
#include "store/project_file.hpp"
#include "store/project_load.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::project_screen::card_test {

// Props of the root component, wrapping the card props.
struct CardsProps {
    CardProps cards;
    bool operator==(const CardsProps&) const = default;
};

inline ui::Node Cards(const CardsProps& p) { return ui::el("div").cls("app-container").add(card_frames(p.cards)); }

class CardsFixture {
public:
    // A given state is written first and then loaded back, so the cards start from what loading
    // produces. The active locale is the first one, so the loaded state needs at least one locale.
    // The harness is built last, after the signals it shares.
    explicit CardsFixture(std::optional<store::ProjectState> state = std::nullopt) {
        std::filesystem::create_directories(dir_);
        if (state) store::save_project_state(dir_, *state);
        project = ProjectSignal(store::load_project_state(dir_));
        active = ui::Signal<std::string>(project.peek().locales.front());
        picker_open = ui::Signal<bool>(false);
        h_ = std::make_unique<ui_test::UiHarness>(
            ui::component(Cards, CardsProps{CardProps{ProjectEditor{project, dir_}, active, picker_open}}));
    }

    ui_test::UiHarness& h() { return *h_; }
    ui_test::FakePage& page() { return h_->page(); }
    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path file() const { return store::project_file_path(dir_); }
    store::ProjectState on_disk() const { return store::load_project_state(dir_); }

    // Whether `action` saved the project: the file is taken away first.
    template <class F>
    bool saves(F&& action) {
        // Without this removal, a save made before the action would already make the check pass.
        std::filesystem::remove(file());
        std::forward<F>(action)();
        return std::filesystem::exists(file());
    }

    // The n-th element with the class, in document order.
    ui::NodeId nth(std::string_view cls, std::size_t n) {
        auto all = page().find_by_class(cls);
        EXPECT_LT(n, all.size()) << cls;
        // An index out of range records a failure and gives NO_NODE, so the test can go on.
        return n < all.size() ? all[n] : ui::NO_NODE;
    }
    // The one attached element of this tag whose attribute has this value.
    ui::NodeId by_attr(std::string_view tag, std::string_view name, std::string_view value) {
        std::vector<ui::NodeId> found;
        for (auto id : page().find_by_tag(tag)) {
            if (page().attr(id, name) == value) found.push_back(id);
        }
        // Zero or several matches record a failure; with several, the first is returned.
        EXPECT_EQ(found.size(), 1u) << tag << "[" << name << "=" << value << "]";
        return found.empty() ? ui::NO_NODE : found.front();
    }
    std::vector<std::string> texts(std::string_view cls) {
        std::vector<std::string> out;
        for (auto id : page().find_by_class(cls)) out.push_back(h_->text(id));
        return out;
    }
    // An element without a class gives an empty string.
    std::string cls_of(ui::NodeId id) { return page().attr(id, "class").value_or(""); }
    std::string html(ui::NodeId id) { return page().html(id); }

    ProjectSignal project;
    ui::Signal<std::string> active;
    ui::Signal<bool> picker_open;

private:
    kv::testing::TempDir tmp_;
    // Declared after tmp_, so tmp_ is built first and its path is ready here.
    std::filesystem::path dir_ = tmp_.path() / "proj";
    std::unique_ptr<ui_test::UiHarness> h_;
};

}  // namespace kv::project_screen::card_test
