// The page's own files, read from the program's folder on the blocking pool.
// Each but the page itself (read as it is loaded) is read ahead as soon as it
// is served, so the page's first requests (while WebKit still starts) are
// answered without waiting for the disk.

#include <fstream>
#include <sstream>

#include "platform/gtk/internal/window_impl.hpp"
#include "platform/gtk/main_queue.hpp"

namespace kv::gtk {

namespace {

bool same_file(const PageFile& a, const PageFile& b) { return a.file == b.file && a.content_type == b.content_type; }

void read_ahead(DesktopWindow::Impl& impl, const std::string& path, const PageFile& file) {
    impl.read_ahead.insert_or_assign(path, std::pair{file, std::nullopt});
    // The pool finishes its jobs, and the window runs what they post, before the window goes.
    impl.pool->submit([&impl, path, file] {
        post_to_main([&impl, path, file, response = read_page_file(file)]() mutable {
            // Gone when the request came first or another file took the path.
            auto found = impl.read_ahead.find(path);
            if (found != impl.read_ahead.end() && same_file(found->second.first, file))
                found->second.second = std::move(response);
        });
    });
}

void add_file(DesktopWindow::Impl& impl, std::string path, PageFile file, bool ahead = true) {
    if (ahead) read_ahead(impl, path, file);
    impl.files.insert_or_assign(std::move(path), std::move(file));
}

}  // namespace

void add_page_files(DesktopWindow::Impl& impl, const std::filesystem::path& page_dir) {
    // The page itself is read as it is loaded (desktop_window.cpp).
    add_file(impl, "/", PageFile{page_dir / "index.html", "text/html; charset=utf-8"}, false);
    add_file(impl, "/app.js", PageFile{page_dir / "app.js", "text/javascript; charset=utf-8", true});
}

platform::PageResponse read_page_file(const PageFile& file) {
    std::ifstream in(file.file, std::ios::binary);
    if (!in) return platform::PageResponse{};
    std::ostringstream s;
    s << in.rdbuf();
    // no-store: a page or stylesheet of an older build is never shown.
    return platform::PageResponse{200, {{"Content-Type", file.content_type}, {"Cache-Control", "no-store"}}, s.str()};
}

std::optional<platform::PageResponse> take_read_ahead(DesktopWindow::Impl& impl, std::string_view path,
                                                      const PageFile& file) {
    auto found = impl.read_ahead.find(path);
    if (found == impl.read_ahead.end()) return std::nullopt;
    auto [read_file, response] = std::move(found->second);
    impl.read_ahead.erase(found);
    if (!same_file(read_file, file)) return std::nullopt;
    return response;
}

void DesktopWindow::serve_file(std::string path, std::filesystem::path file, std::string content_type) {
    add_file(*impl_, std::move(path), PageFile{std::move(file), std::move(content_type)});
}

}  // namespace kv::gtk
