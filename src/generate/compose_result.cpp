#include "generate/compose_result.hpp"

#include "generate/constants.hpp"
#include "shell/local_image.hpp"

namespace kv::generate {

std::optional<std::string> preview_of(const std::vector<store::OutputEntry>& entries) {
  for (const store::OutputEntry& entry : entries) {
    if (entry.label.find(kPreviewLabelMark) != std::string::npos) {
      return percent_encode_path(utf8_lossy(entry.path.native()));
    }
  }
  return std::nullopt;
}

}  // namespace kv::generate
