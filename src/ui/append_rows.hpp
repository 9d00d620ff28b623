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
// whatever the length. Rows are made as they are placed, and a cycle places
// a bounded number, so a list that grows by a million reaches the page over
// several cycles without one long stall. A clear makes the next render start
// over; when the rows are the only children of their element, that element
// is rebuilt rather than each old row removed one by one.
//
// Render from the signal's own value (read() gives a reference): a copy of a
// list is a different list, and rendering it makes every row again.

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <type_traits>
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
    AppendList(std::initializer_list<T> items) : items_(std::make_shared<std::vector<T>>(items)) {}
    explicit AppendList(std::vector<T> items) : items_(std::make_shared<std::vector<T>>(std::move(items))) {}
    // A copy is a list of its own: rows made for the original do not count for it.
    AppendList(const AppendList& other) : items_(copy_of(other)) {}
    AppendList(AppendList&& other) noexcept : items_(std::move(other.items_)), epoch_(other.epoch_) {
        other.epoch_ = detail::next_list_epoch();
    }
    AppendList& operator=(const AppendList& other) {
        if (this != &other) {
            items_ = copy_of(other);
            epoch_ = detail::next_list_epoch();
        }
        return *this;
    }
    AppendList& operator=(AppendList&& other) noexcept {
        if (this != &other) {
            items_ = std::move(other.items_);
            epoch_ = other.epoch_;
            other.epoch_ = detail::next_list_epoch();
        }
        return *this;
    }
    ~AppendList() = default;

    void append(T item) {
        if (!items_) items_ = std::make_shared<std::vector<T>>();
        items_->push_back(std::move(item));
    }
    // The items go to a list of their own: rows not yet made for them can still be.
    void clear() {
        items_.reset();
        epoch_ = detail::next_list_epoch();
    }

    std::size_t size() const { return items().size(); }
    bool empty() const { return items().empty(); }
    const T& operator[](std::size_t i) const { return items()[i]; }
    const T& back() const { return items().back(); }
    auto begin() const { return items().begin(); }
    auto end() const { return items().end(); }
    const std::vector<T>& items() const {
        static const std::vector<T> none;
        return items_ ? *items_ : none;
    }
    // The items as they grow, for rows made later (see AppendRows).
    std::shared_ptr<const std::vector<T>> shared_items() const { return items_; }

    // Stays the same while the list is only appended to; rows made for the
    // first n items under one epoch stay right for it.
    std::uint64_t epoch() const { return epoch_; }

    // Compares the items.
    bool operator==(const AppendList& other) const { return items() == other.items(); }

private:
    static std::shared_ptr<std::vector<T>> copy_of(const AppendList& other) {
        return other.empty() ? nullptr : std::make_shared<std::vector<T>>(other.items());
    }

    // Null while empty. Appends go into this vector; a clear starts another.
    std::shared_ptr<std::vector<T>> items_;
    std::uint64_t epoch_ = detail::next_list_epoch();
};

// The rows of one AppendList as one component shows them; keep it in a hook.
template <class T>
class AppendRows {
public:
    // Stands for one row per item, in order. make_row(item) (or make_row(item,
    // position)) must depend on the item alone, and is kept and called when
    // the row is first placed, perhaps in a later update cycle (a long list
    // reaches the page over several): it must not refer to anything of the
    // render, such as a local captured by reference. It is called once per
    // item, never again for the same item.
    template <class F>
    Node render(const AppendList<T>& list, F&& make_row) {
        if (!store_ || list.epoch() != epoch_ || list.size() < count_) {
            store_ = std::make_shared<detail::RowStore>();  // the old rows stay with the nodes that use them
            epoch_ = list.epoch();
        }
        count_ = list.size();
        if (count_ > 0 && !store_->make) {
            store_->make = [items = list.shared_items(),
                            make = std::decay_t<F>(std::forward<F>(make_row))](std::size_t i) -> SharedNode {
                if constexpr (std::invocable<std::decay_t<F>&, const T&, std::size_t>) {
                    return share(make((*items)[i], i));
                } else {
                    return share(make((*items)[i]));
                }
            };
        }
        return Node::make_rows(store_, count_);
    }

private:
    std::shared_ptr<detail::RowStore> store_;
    std::uint64_t epoch_ = 0;
    std::size_t count_ = 0;
};

// Rows kept for the component's lifetime; one per list the component shows.
template <class T>
AppendRows<T>& use_append_rows() {
    return use_hook([] { return AppendRows<T>{}; });
}

}  // namespace kv::ui
