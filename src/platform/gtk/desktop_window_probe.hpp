#pragma once

// For tests and benchmarks only: reads the window as a user would see it and
// drives its event loop and its file dialogs. The program never includes this
// header.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/desktop_window.hpp"

namespace kv::gtk {

// One entry of a menu; a separator has the label "-" and nothing else.
struct MenuEntry {
    std::string label;        // without the mnemonic mark
    char mnemonic = 0;        // the underlined letter, lower case; 0 when none
    std::string accelerator;  // as the menu shows it ("Ctrl+Z"); empty when none

    bool operator==(const MenuEntry&) const = default;
};

// Key symbols for press_key (X11's, as GDK names them GDK_KEY_…).
namespace keys {
inline constexpr unsigned TAB = 0xff09;
inline constexpr unsigned RETURN = 0xff0d;
inline constexpr unsigned SPACE = 0x020;
inline constexpr unsigned LEFT = 0xff51;
inline constexpr unsigned UP = 0xff52;
inline constexpr unsigned RIGHT = 0xff53;
inline constexpr unsigned HOME = 0xff50;
inline constexpr unsigned END = 0xff57;
inline constexpr unsigned LETTER_A = 0x061;
}  // namespace keys

class DesktopWindowProbe {
public:
    explicit DesktopWindowProbe(DesktopWindow& window) : window_(window) {}

    bool page_loaded() const;
    std::string title() const;
    // The window's content (menu bar and page) and the page area alone.
    std::pair<int, int> window_size() const;
    std::pair<int, int> page_size() const;
    bool resizable() const;
    bool has_icon() const;
    bool developer_tools_enabled() const;
    std::string current_uri() const;
    // The paths of the page's first requests under our scheme, in order.
    std::vector<std::string> first_requests() const;
    // The menu bar's titles, and one menu's entries, top to bottom.
    std::vector<MenuEntry> menu_bar() const;
    std::vector<MenuEntry> menu(const std::string& title) const;

    // Asks for a window size that gives the page this size, and raises the
    // window above the others; the page has the size once the window manager
    // has applied it (see page_size).
    void resize_page(int width, int height) const;

    // Presses and releases one key as the keyboard would (a key symbol, see
    // keys; modifiers as GdkModifierType bits): the page's focused element
    // gets it. The web view takes the window's focus first.
    void press_key(unsigned keyval, unsigned modifiers = 0) const;

    // Iterates the event loop until pred holds or the time is up; returns pred().
    bool run_until(std::chrono::milliseconds timeout, const std::function<bool()>& pred) const;
    // The whole window, menu bar included.
    std::expected<void, std::string> save_screenshot(const std::filesystem::path& png) const;

    // The file dialog on screen, when GTK shows its own (no desktop portal):
    // its title and its filters as "name: pattern pattern".
    std::optional<std::string> open_dialog_title() const;
    std::vector<std::string> open_dialog_filters() const;
    // Whether it was opened for a window (transient for one).
    bool open_dialog_has_owner() const;
    // Answers it as the user would: choosing `path`, or cancelling.
    bool answer_open_dialog(const std::optional<std::filesystem::path>& path) const;

private:
    DesktopWindow& window_;
};

}  // namespace kv::gtk
