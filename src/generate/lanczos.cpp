#include "generate/lanczos.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "generate/parallel.hpp"

namespace kv::generate {
namespace {

using v4f = float __attribute__((vector_size(16)));
using v4u8 = std::uint8_t __attribute__((vector_size(4)));

constexpr float kSupport = 3.0f;

float sinc(float t) {
  const float a = t * std::numbers::pi_v<float>;
  return t == 0.0f ? 1.0f : std::sin(a) / a;
}

float lanczos3(float x) { return std::fabs(x) < kSupport ? sinc(x) * sinc(x / kSupport) : 0.0f; }

// Float to index without undefined conversions for huge or NaN values.
std::int64_t to_index(float v) {
  if (!(v > -1e18f)) return std::numeric_limits<std::int64_t>::min() / 2;
  if (!(v < 1e18f)) return std::numeric_limits<std::int64_t>::max() / 2;
  return static_cast<std::int64_t>(v);
}

v4f load_pixel(const std::uint8_t* p) {
  v4u8 bytes;
  std::memcpy(&bytes, p, 4);
  return __builtin_convertvector(bytes, v4f);
}

// Clamp to 0…255 and round halves away from zero; NaN gives 0.
std::uint8_t to_channel(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  const auto whole = static_cast<std::uint32_t>(v);
  return static_cast<std::uint8_t>(whole + (v - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

}  // namespace

Lanczos3Resize::Taps Lanczos3Resize::make_taps(std::uint32_t in_size, std::uint32_t out_size,
                                               std::uint32_t begin, std::uint32_t count) {
  Taps taps;
  taps.first.reserve(count);
  taps.offset.reserve(count + 1);
  const float ratio = static_cast<float>(in_size) / static_cast<float>(out_size);
  const float sratio = ratio < 1.0f ? 1.0f : ratio;
  const float support = kSupport * sratio;
  const std::int64_t last = std::int64_t{in_size};
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t o = begin + k;
    const float centre = (static_cast<float>(o) + 0.5f) * ratio;
    const std::int64_t left = std::clamp<std::int64_t>(to_index(std::floor(centre - support)), 0,
                                                       last - 1);
    const std::int64_t right =
        std::clamp<std::int64_t>(to_index(std::ceil(centre + support)), left + 1, last);
    const float origin = centre - 0.5f;
    taps.first.push_back(static_cast<std::uint32_t>(left));
    taps.offset.push_back(static_cast<std::uint32_t>(taps.weights.size()));
    const std::size_t start = taps.weights.size();
    float sum = 0.0f;
    for (std::int64_t i = left; i < right; ++i) {
      const float w = lanczos3((static_cast<float>(i) - origin) / sratio);
      taps.weights.push_back(w);
      sum += w;
    }
    if (sum != 0.0f) {
      for (std::size_t i = start; i < taps.weights.size(); ++i) taps.weights[i] /= sum;
    }
  }
  taps.offset.push_back(static_cast<std::uint32_t>(taps.weights.size()));
  return taps;
}

Lanczos3Resize::Lanczos3Resize(const RgbaImage& source, std::uint32_t new_width,
                               std::uint32_t new_height, PixelWindow window)
    : source_(source),
      window_(window),
      identity_(new_width == source.width && new_height == source.height),
      empty_(source.width == 0 || source.height == 0) {
  if (identity_ || empty_ || window.width == 0 || window.height == 0) return;
  rows_ = make_taps(source.height, new_height, window.y, window.height);
  columns_ = make_taps(source.width, new_width, window.x, window.width);
  column_begin_ = columns_.first.front();
  column_end_ = column_begin_;
  for (std::uint32_t k = 0; k < window.width; ++k) {
    const std::uint32_t taps = columns_.offset[k + 1] - columns_.offset[k];
    column_end_ = std::max(column_end_, columns_.first[k] + taps);
  }
}

void Lanczos3Resize::run_rows(std::uint32_t row_begin, std::uint32_t row_end,
                              std::uint8_t* out) const {
  const std::size_t out_stride = std::size_t{window_.width} * 4;
  if (empty_) {
    std::memset(out, 0, out_stride * (row_end - row_begin));
    return;
  }
  if (identity_) {
    for (std::uint32_t r = row_begin; r < row_end; ++r) {
      std::memcpy(out + (r - row_begin) * out_stride, source_.at(window_.x, window_.y + r),
                  out_stride);
    }
    return;
  }
  const std::uint32_t columns = column_end_ - column_begin_;
  const std::size_t src_stride = std::size_t{source_.width} * 4;
  std::vector<v4f> line(columns);
  for (std::uint32_t r = row_begin; r < row_end; ++r) {
    // Vertical pass for the source columns this window reads.
    const std::uint32_t n = rows_.offset[r + 1] - rows_.offset[r];
    const float* w = rows_.weights.data() + rows_.offset[r];
    const std::uint8_t* base = source_.pixels.data() + std::size_t{rows_.first[r]} * src_stride +
                               std::size_t{column_begin_} * 4;
    for (std::uint32_t c = 0; c < columns; ++c) {
      const std::uint8_t* p = base + std::size_t{c} * 4;
      v4f acc = {0.0f, 0.0f, 0.0f, 0.0f};
      for (std::uint32_t t = 0; t < n; ++t) acc += load_pixel(p + t * src_stride) * w[t];
      line[c] = acc;
    }
    // Horizontal pass with rounding to 8 bits.
    std::uint8_t* dst = out + (r - row_begin) * out_stride;
    for (std::uint32_t k = 0; k < window_.width; ++k) {
      const std::uint32_t m = columns_.offset[k + 1] - columns_.offset[k];
      const float* cw = columns_.weights.data() + columns_.offset[k];
      const v4f* px = line.data() + (columns_.first[k] - column_begin_);
      v4f acc = {0.0f, 0.0f, 0.0f, 0.0f};
      for (std::uint32_t t = 0; t < m; ++t) acc += px[t] * cw[t];
      for (int ch = 0; ch < 4; ++ch) dst[k * 4 + ch] = to_channel(acc[ch]);
    }
  }
}

RgbaImage resize_lanczos3(const RgbaImage& source, std::uint32_t new_width,
                          std::uint32_t new_height, PixelWindow window) {
  Lanczos3Resize resize(source, new_width, new_height, window);
  RgbaImage out(window.width, window.height);
  const std::uint32_t strips = (window.height + kResizeStripRows - 1) / kResizeStripRows;
  parallel_for(strips, [&](std::size_t s) {
    const auto begin = static_cast<std::uint32_t>(s) * kResizeStripRows;
    const std::uint32_t end = std::min(window.height, begin + kResizeStripRows);
    resize.run_rows(begin, end, out.at(0, begin));
  });
  return out;
}

RgbaImage resize_lanczos3(const RgbaImage& source, std::uint32_t new_width,
                          std::uint32_t new_height) {
  return resize_lanczos3(source, new_width, new_height, {0, 0, new_width, new_height});
}

}  // namespace kv::generate
