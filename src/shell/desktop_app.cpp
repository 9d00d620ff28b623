/*
 * Opens the desktop window and mounts App in it. The icon is decoded and checked, then the window
 * is created on the page folder. Over it, in this order, come the stylesheet route, the GTK
 * services, the asset host and the UI runtime. ShellAssetHost adapts the window's scheme handlers
 * to AssetHandler, passing the window's responder through. The destructor resets them in reverse
 * order, runtime first and window last, so each part goes before what it was built on.
 */
#include "shell/desktop_app.hpp"

#include <fmt/format.h>

#include "platform/gtk/gtk_services.hpp"
#include "shell/constants.hpp"
#include "shell/diagnostic_log.hpp"
#include "shell/window_icon.hpp"
#include "ui/runtime.hpp"

namespace kv::shell {

class ShellAssetHost final : public AssetHost {
public:
    explicit ShellAssetHost(gtk::DesktopWindow& window) : window_(window) {}
    void register_asset_handler(std::string name, AssetHandler handler) override {
        window_.register_handler(
            std::move(name), [handler = std::move(handler)](const std::string& uri, gtk::SchemeResponder responder) {
                handler(uri, std::move(responder));
            });
    }
    void run_blocking(std::move_only_function<void()> job) override { window_.run_blocking(std::move(job)); }

private:
    gtk::DesktopWindow& window_;
};

DesktopApp::~DesktopApp() {
    runtime_.reset();
    host_.reset();
    services_.reset();
    window_.reset();
}

std::expected<std::unique_ptr<DesktopApp>, std::string> launch_desktop_app(AppEnv env,
                                                                           const std::filesystem::path& program_dir) {
    auto pixels = decode_png_rgba(window_icon_png());
    if (!pixels) return std::unexpected(fmt::format("Failed to load icon: {}", pixels.error()));
    // Width zero is refused, and the buffer must hold exactly four bytes per pixel, counted in
    // size_t: a 2x3 icon needs 24 bytes.
    if (pixels->width == 0 || pixels->rgba.size() != std::size_t{pixels->width} * pixels->height * 4)
        return std::unexpected("Failed to create icon: the pixel buffer does not match the size");

    gtk::WindowSpec spec;
    spec.title = std::string(WINDOW_TITLE);
    spec.width = WINDOW_WIDTH;
    spec.height = WINDOW_HEIGHT;
    spec.icon = gtk::WindowIcon{pixels->width, pixels->height, std::move(pixels->rgba)};

    auto window = gtk::DesktopWindow::create(spec, program_dir / "page");
    if (!window) return std::unexpected(window.error());

    std::unique_ptr<DesktopApp> app(new DesktopApp);
    app->window_ = std::move(*window);
    app->window_->serve_file(main_css_address(), program_dir / KV_MAIN_CSS_NAME, "text/css; charset=utf-8");
    auto services = std::make_unique<gtk::GtkServices>(*app->window_);
    gtk::GtkServices& gtk_services = *services;
    app->services_ = std::move(services);
    app->host_ = std::make_unique<ShellAssetHost>(*app->window_);
    // Built after the services, which it gets by reference, and before the callbacks below capture
    // its raw pointer.
    app->runtime_ = std::make_unique<ui::Runtime>(*app->services_);
    gtk_services.on_page_out_of_sync([rt = app->runtime_.get()] { rt->resync(); });
    app->window_->on_page_message([rt = app->runtime_.get()](const std::string& message) {
        // Only a faulty page sends one; its text may hold what the user typed, so it is not logged.
        if (!rt->handle_page_message(message))
            log_event("korvalinth", LogLevel::warn, "Ignored a malformed message from the page");
    });
    // The host is owned by the app, so env.host points at a live object while the runtime that
    // mounts App exists.
    env.host = app->host_.get();
    app->runtime_->mount(ui::component(AppRoot, std::move(env)));
    app->window_->show();
    return app;
}

}  // namespace kv::shell
