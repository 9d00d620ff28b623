#pragma once

namespace kv::generate {

// The selected tab of the project screen's output panel. Generation, builds
// and uploads all select tabs, so it lives below them.
enum class OutputTab { Progress, GeneratedImages, SavedScreenshots, Publish, Build };

}  // namespace kv::generate
