#pragma once

// Long lists that mostly grow at the end, such as a build log. Rows built on
// an earlier render are kept and placed again as the same shared subtrees,
// grouped in blocks, so a render after an append builds the new rows and one
// block and the diff skips the rest. What is left in proportion to the list
// is one comparison of each item with the one kept from the last render.
//
//   Node LogPanel(const LogProps& p) {
//       auto& rows = use_rows<std::string>();
//       return el("div").cls("log-scroll").add(rows.render(p.lines.read(), [](const std::string& line) {
//           return el("p").cls("log-line").add(line);
//       }));
//   }

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "ui/hooks.hpp"
#include "ui/node.hpp"

namespace kv::ui {

// Rows per block: an append rebuilds one block and the list of blocks.
inline constexpr std::size_t ROWS_PER_BLOCK = 64;

template <class T>
class RowList {
public:
    // A fragment with one row per item. make_row(item) must depend on the
    // item alone: it is called only for items that differ from the previous
    // render's item at the same position.
    template <class F>
    Node render(const std::vector<T>& items, F&& make_row) {
        const std::size_t blocks = (items.size() + ROWS_PER_BLOCK - 1) / ROWS_PER_BLOCK;
        const std::size_t kept = std::min(items.size(), items_.size());
        std::vector<bool> stale(blocks, false);
        if (kept < items_.size()) {
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(kept), items_.end());
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(kept), rows_.end());
            if (kept % ROWS_PER_BLOCK != 0) stale[kept / ROWS_PER_BLOCK] = true;
        }
        for (std::size_t i = 0; i < kept; ++i) {
            if (items[i] == items_[i]) continue;
            items_[i] = items[i];
            rows_[i] = share(make_row(items[i]));
            stale[i / ROWS_PER_BLOCK] = true;
        }
        for (std::size_t i = kept; i < items.size(); ++i) {
            items_.push_back(items[i]);
            rows_.push_back(share(make_row(items[i])));
            stale[i / ROWS_PER_BLOCK] = true;
        }
        bool changed = !all_ || blocks_.size() != blocks;
        if (blocks_.size() > blocks)
            blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(blocks), blocks_.end());
        for (std::size_t b = 0; b < blocks; ++b) {
            if (b < blocks_.size() && !stale[b]) continue;
            changed = true;
            auto block = make_block(b);
            if (b < blocks_.size()) {
                blocks_[b] = std::move(block);
            } else {
                blocks_.push_back(std::move(block));
            }
        }
        if (changed) {
            std::vector<Node> all;
            all.reserve(blocks_.size());
            for (const auto& b : blocks_) all.push_back(shared(b));
            all_ = share(fragment(std::move(all)));
        }
        return shared(all_);
    }

private:
    SharedNode make_block(std::size_t b) const {
        std::size_t first = b * ROWS_PER_BLOCK;
        std::size_t end = std::min(first + ROWS_PER_BLOCK, rows_.size());
        std::vector<Node> block;
        block.reserve(end - first);
        for (std::size_t i = first; i < end; ++i) block.push_back(shared(rows_[i]));
        return share(fragment(std::move(block)));
    }

    std::vector<T> items_;  // as of the previous render
    std::vector<SharedNode> rows_;
    std::vector<SharedNode> blocks_;
    SharedNode all_;
};

// A row list kept for the component's lifetime.
template <class T>
RowList<T>& use_rows() {
    return use_hook([] { return RowList<T>{}; });
}

}  // namespace kv::ui
