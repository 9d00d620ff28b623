#pragma once

// The export of one image to every enabled size, as pieces of rows that the
// caller runs on any thread in any order (png_pieces.hpp). Each piece names
// the image rows it reads, so a caller still making the image can run the
// pieces whose rows are final while it makes the others.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "generate/export.hpp"
#include "generate/png_pieces.hpp"
#include "generate/rgba_image.hpp"

namespace kv::generate {

struct SizeJob;

class ExportPlan {
public:
    // Plans every enabled size of an image of this size; reads no pixel. The
    // image must outlive the plan and keep its size.
    ExportPlan(const RgbaImage& image, const std::vector<bool>& ios_flags, const std::vector<bool>& android_flags);
    ~ExportPlan();
    ExportPlan(const ExportPlan&) = delete;
    ExportPlan& operator=(const ExportPlan&) = delete;

    // The enabled sizes, in table order.
    std::size_t sizes() const { return jobs_.size(); }
    // Works out the filter taps of one size (a millisecond or two); its
    // pieces wait for them.
    void prepare(std::size_t size);

    // Pieces of every size, in table order, each size from the top.
    std::size_t pieces() const { return items_.size(); }

    // The image rows [first, end) that piece i reads.
    struct Rows {
        std::uint32_t first = 0;
        std::uint32_t end = 0;
    };
    Rows rows_read(std::size_t i) const;

    // Cuts, flattens and deflates piece i. Never throws: a failure is kept
    // for write_files.
    void run(std::size_t i);
    // Counts piece i as run without running it, and fails its size with
    // `reason`: its rows will never be final.
    void skip(std::size_t i, const std::string& reason);

    // Writes the files in table order, each once its pieces have run;
    // `help` runs one piece nobody has started and answers false when none
    // is left, so the wait is spent working. No folder below project_dir
    // is reached through a symbolic link (open_output_folder).
    ExportResult write_files(std::size_t index, std::size_t count, std::string_view locale,
                             const std::filesystem::path& screenshots_dir, const std::filesystem::path& android_dir,
                             const std::filesystem::path& project_dir, const std::function<bool()>& help);

private:
    struct Item {
        std::size_t job;
        std::uint32_t piece;
    };
    const RgbaImage& image_;
    PieceStore store_;
    std::vector<std::unique_ptr<SizeJob>> jobs_;
    std::vector<Item> items_;
};

}  // namespace kv::generate
