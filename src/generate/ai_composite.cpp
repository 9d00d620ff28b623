#include "generate/ai_composite.hpp"

#include <fmt/format.h>

#include "generate/image_decode.hpp"
#include "generate/screen_rect.hpp"

namespace kv::generate {

ComposeResult composite_ai_frame(const AiCompositeJob& job) {
    try {
        auto frame = decode_image(job.frame_bytes);
        if (!frame) {
            return std::unexpected(
                fmt::format("[{}] Failed to decode frame {}: {}", job.locale, job.index, frame.error()));
        }
        // Without a grey screen the fallback takes the whole source: pasting
        // only into grey pixels could leave a frame that shows no screenshot.
        if (const auto screen = find_grey_screen_rect(*frame)) {
            paste_into_screen_rect(*frame, job.source, *screen);
        } else {
            paste_over_rect(*frame, job.source, fallback_screen_rect(frame->width, frame->height));
        }
        // Handed on as pixels: a PNG round trip would give the same pixels.
        return export_composed(*frame, job.index, job.count, job.locale, job.screenshots_dir, job.ios_flags,
                               job.android_flags, job.android_dir, job.project_dir);
    } catch (const std::exception& e) {
        // Only allocation failures get here; the job must still end with a result.
        return std::unexpected(fmt::format("[{}] Failed to encode image {}: {}", job.locale, job.index, e.what()));
    } catch (...) {
        return std::unexpected(fmt::format("[{}] Failed to encode image {}: unknown error", job.locale, job.index));
    }
}

}  // namespace kv::generate
