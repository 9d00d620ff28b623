// The page's own files, read from the program's folder on the blocking pool.

#include <fstream>
#include <sstream>

#include "platform/gtk/internal/window_impl.hpp"

namespace kv::gtk {

void add_page_files(DesktopWindow::Impl& impl, const std::filesystem::path& page_dir) {
    impl.files.emplace("/", PageFile{page_dir / "index.html", "text/html; charset=utf-8"});
    impl.files.emplace("/app.js", PageFile{page_dir / "app.js", "text/javascript; charset=utf-8"});
}

platform::PageResponse read_page_file(const PageFile& file) {
    std::ifstream in(file.file, std::ios::binary);
    if (!in) return platform::PageResponse{};
    std::ostringstream s;
    s << in.rdbuf();
    // no-store: a page or stylesheet of an older build is never shown.
    return platform::PageResponse{200, {{"Content-Type", file.content_type}, {"Cache-Control", "no-store"}}, s.str()};
}

void DesktopWindow::serve_file(std::string path, std::filesystem::path file, std::string content_type) {
    impl_->files.insert_or_assign(std::move(path), PageFile{std::move(file), std::move(content_type)});
}

}  // namespace kv::gtk
