#pragma once

// Lists that only grow at their end until they are cleared, such as a build
// log, shown at a cost that does not depend on their length. The list records
// that it was only appended to since a render; the rows made for it are kept
// and the page gets only the new ones:
//
//   using LogLines = ui::AppendList<std::string>;
//   auto log = ui::use_signal(LogLines{});
//   log.write()->append("✅ Build succeeded");        // anywhere on the UI thread
//
//   Node BuildLog(const BuildLogProps& p) {
//       auto& rows = ui::use_append_rows<std::string>();
//       return el("div").cls("log-scroll").add(rows.render(p.log.read(), [](const std::string& line) {
//           return el("p").cls(log_line_class(line)).add(line);
//       }));
//   }
//
// An append costs one row made, one row diffed and the edits of that row,
// whatever the length. A clear makes the next render start over; when the
// rows are the only children of their element, that element is rebuilt
// rather than each old row removed one by one.
//
// Render from the signal's own value (read() gives a reference): a copy of a
// list is a different list, and rendering it makes every row again.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "ui/hooks.hpp"
#include "ui/node.hpp"

namespace kv::ui {

namespace detail {

inline std::uint64_t next_list_epoch() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace detail

template <class T>
class AppendList {
public:
    AppendList() = default;
    AppendList(std::initializer_list<T> items) : items_(items) {}
    explicit AppendList(std::vector<T> items) : items_(std::move(items)) {}
    // A copy is a list of its own: rows made for the original do not count for it.
    AppendList(const AppendList& other) : items_(other.items_) {}
    AppendList(AppendList&& other) noexcept : items_(std::move(other.items_)), epoch_(other.epoch_) {
        other.items_.clear();
        other.epoch_ = detail::next_list_epoch();
    }
    AppendList& operator=(const AppendList& other) {
        if (this != &other) {
            items_ = other.items_;
            epoch_ = detail::next_list_epoch();
        }
        return *this;
    }
    AppendList& operator=(AppendList&& other) noexcept {
        if (this != &other) {
            items_ = std::move(other.items_);
            epoch_ = other.epoch_;
            other.items_.clear();
            other.epoch_ = detail::next_list_epoch();
        }
        return *this;
    }
    ~AppendList() = default;

    void append(T item) { items_.push_back(std::move(item)); }
    void clear() {
        items_.clear();
        epoch_ = detail::next_list_epoch();
    }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const T& operator[](std::size_t i) const { return items_[i]; }
    const T& back() const { return items_.back(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    const std::vector<T>& items() const { return items_; }

    // Stays the same while the list is only appended to; rows made for the
    // first n items under one epoch stay right for it.
    std::uint64_t epoch() const { return epoch_; }

    // Compares the items.
    bool operator==(const AppendList& other) const { return items_ == other.items_; }

private:
    std::vector<T> items_;
    std::uint64_t epoch_ = detail::next_list_epoch();
};

// The rows of one AppendList as one component shows them; keep it in a hook.
template <class T>
class AppendRows {
public:
    // Stands for one row per item, in order. make_row(item) (or make_row(item,
    // position)) must depend on the item alone: it is called once per item
    // appended since the last render, never again for the same item.
    template <class F>
    Node render(const AppendList<T>& list, F&& make_row) {
        if (!store_ || list.epoch() != epoch_ || list.size() < store_->rows.size()) {
            store_ = std::make_shared<detail::RowStore>();  // the old rows stay with the nodes that use them
            epoch_ = list.epoch();
        }
        auto& rows = store_->rows;
        for (std::size_t i = rows.size(); i < list.size(); ++i) {
            if constexpr (std::invocable<F&, const T&, std::size_t>) {
                rows.push_back(share(make_row(list[i], i)));
            } else {
                rows.push_back(share(make_row(list[i])));
            }
        }
        return Node::make_rows(store_, list.size());
    }

private:
    std::shared_ptr<detail::RowStore> store_;
    std::uint64_t epoch_ = 0;
};

// Rows kept for the component's lifetime; one per list the component shows.
template <class T>
AppendRows<T>& use_append_rows() {
    return use_hook([] { return AppendRows<T>{}; });
}

}  // namespace kv::ui
