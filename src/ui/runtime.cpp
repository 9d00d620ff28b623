/*
 * Keeps the mounted tree, tracks which components and effects read which signals, and turns signal
 * writes into batched re-renders. A read records the thread's current reader (a scope or effect id
 * plus its generation); a write hands those subscribers to mark_dirty, which queues them and
 * schedules a single flush. flush renders dirty scopes parents first, sends the gathered edits to
 * the page, starts tasks deferred from renders and then runs dirty effects, repeating until
 * nothing is left or a round cap is reached. Events first record the control's live value, then
 * run listeners from the target up through its ancestors. Tasks are coroutines owned by a scope
 * and always resumed with that scope as current.
 */
#include "ui/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/core.h>

#include "ui/internal/runtime_impl.hpp"

namespace kv::ui {

namespace detail {

namespace {

// An effect that keeps changing what it reads would otherwise spin forever
// inside one cycle; past this many rounds the rest waits for the next turn.
constexpr int MAX_ROUNDS_PER_FLUSH = 100;

// Edits whose room is kept from one cycle to the next.
constexpr std::size_t KEPT_BATCH_CAPACITY = 4096;

// Options are recognised by tag alone; for_each_option uses this to find the options of a select.
bool is_option(const Mounted& m) { return m.kind == Node::Kind::Element && m.parts->tag == "option"; }

// The returned pointer points into list and is valid only until list is next changed.
const std::string* find_attr(const std::vector<Attribute>& list, std::string_view name) {
    for (const auto& a : list) {
        if (a.name == name) return &a.value;
    }
    return nullptr;
}

// Replaces the value of the first entry with this name, or appends one, so an attribute keeps the
// place where it was first set.
void upsert(std::vector<Attribute>& list, std::string_view name, std::string value) {
    for (auto& a : list) {
        if (a.name == name) {
            a.value = std::move(value);
            return;
        }
    }
    list.push_back({std::string(name), std::move(value)});
}

// The page changed this node itself, so the kept subtrees around it no
// longer say what the page holds: the next diff looks inside again.
void unshare(Mounted* m) {
    // Starts at m itself and clears every ancestor's source, up to and including the root.
    for (; m != nullptr; m = m->parent) m->source.reset();
}

// Concatenates the text of all descendant text nodes in order; an option whose children are the
// texts "a" and "b" gives "ab".
std::string text_content(const Mounted& m) {
    if (m.kind == Node::Kind::Text) return m.parts->tag;
    std::string out;
    for (const auto& c : m.children) out += text_content(*c);
    return out;
}

// A value property wins over a value attribute, which wins over the option's text, as in HTML.
std::string option_value(const Mounted& option) {
    if (const auto* v = find_attr(option.parts->props, "value")) return *v;
    if (const auto* v = find_attr(option.parts->attrs, "value")) return *v;
    return text_content(option);
}

// Recurses into every child that is not text, so options nested in groups are reached, but never
// into an option itself.
void for_each_option(Mounted& m, const std::function<void(Mounted&)>& f) {
    for (auto& c : m.children) {
        if (is_option(*c)) {
            f(*c);
        } else if (c->kind != Node::Kind::Text) {
            for_each_option(*c, f);
        }
    }
}

}  // namespace

// One Current per thread; RuntimeImpl's constructor installs itself here and its destructor
// restores the previous one.
Current& current() {
    thread_local Current c;
    return c;
}

// Starts at 1 so that id 0 can mean no reader in track_read. Scopes and effects draw from the same
// counter, which lets mark_dirty look one id up in both maps. Relaxed order suffices because only
// uniqueness matters.
std::uint64_t next_subscriber_id() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void fail(const char* message) {
    std::fprintf(stderr, "kv::ui: %s\n", message);
    std::abort();
}

void wrong_thread(Access access) {
    std::fprintf(stderr,
                 "kv::ui: a signal was %s on a thread that is not its UI thread; worker threads hand results to "
                 "the UI thread through a blocking job's result, ui::UiThread::post or a ui::Channel "
                 "(ui/ui_thread.hpp)\n",
                 access == Access::Read ? "read" : "written");
    std::abort();
}

void check_receiver_thread(std::thread::id owner) {
    if (std::this_thread::get_id() != owner) {
        fail("a channel's receiver was used on a thread that is not its UI thread; only its sender is thread-safe");
    }
}

void report_error(const char* where, std::exception_ptr error) {
    std::fprintf(stderr, "kv::ui: %s failed: %s\n", where, describe_exception(std::move(error)).c_str());
}

// Id 0 means nothing is tracking, as in an event handler or a task. A reader already listed only
// gets its generation refreshed, so each subscriber appears once.
void track_read(std::vector<Subscriber>& subscribers) {
    const Subscriber& reader = current().reader;
    if (reader.id == 0) return;
    for (auto& s : subscribers) {
        if (s.id == reader.id) {
            s.gen = reader.gen;
            return;
        }
    }
    subscribers.push_back(reader);
}

// Subscriptions are one-shot: the list is moved out and cleared before marking, so a reader
// re-subscribes when it runs again, and the list is not the one being iterated. With no runtime on
// this thread the subscribers are simply dropped.
void notify_write(std::vector<Subscriber>& subscribers) {
    RuntimeImpl* rt = current().rt;
    if (rt == nullptr) {
        subscribers.clear();
        return;
    }
    auto subs = std::move(subscribers);
    subscribers.clear();
    for (const auto& s : subs) rt->mark_dirty(s);
}

// ---- posting to the UI thread

void PostTarget::post(MainThreadFn fn) {
    // Held while posting, so the runtime and its services cannot go meanwhile.
    std::lock_guard lock(mutex_);
    if (services_ == nullptr) return;
    // The closure holds only a weak pointer and checks attached when it runs, so closures queued
    // before the runtime went away do nothing. Exceptions from fn are reported, never propagated
    // to the services.
    services_->post([weak = weak_from_this(), fn = std::move(fn)]() mutable {
        auto self = weak.lock();
        if (!self || !self->attached()) return;
        try {
            fn();
        } catch (...) {
            report_error("a closure posted to the UI thread", std::current_exception());
        }
    });
}

void PostTarget::detach() {
    std::lock_guard lock(mutex_);
    services_ = nullptr;
}

bool PostTarget::attached() {
    std::lock_guard lock(mutex_);
    return services_ != nullptr;
}

// Aborts rather than returning null, so a UiThread is never built without a target.
std::shared_ptr<PostTarget> current_post_target(const char* caller) {
    RuntimeImpl* rt = current().rt;
    if (rt == nullptr) {
        std::fprintf(stderr, "kv::ui: %s was called on a thread without a runtime; call it on the UI thread\n", caller);
        std::abort();
    }
    return rt->post_target();
}

// ---- scopes and effects

Scope::Scope(RuntimeImpl& runtime, Scope* parent_scope, std::shared_ptr<const ComponentSpec> component)
    : rt(runtime),
      id(next_subscriber_id()),
      parent(parent_scope),
      depth(parent_scope ? parent_scope->depth + 1 : 0),
      spec(std::move(component)) {
    // Registered at construction, so mark_dirty can find the scope by id from its first render on.
    rt.register_scope(*this);
}

Scope::~Scope() {
    // Unregistered first, so a signal write during teardown can no longer mark this half-destroyed
    // scope dirty.
    rt.unregister_scope(*this);
    // Tasks first: their frames may hold handles to this scope's signals.
    tasks.clear();
    effects.clear();
    while (!hooks.empty()) hooks.pop_back();
}

EffectSlot::EffectSlot(RuntimeImpl& runtime, Scope& owner, std::function<void()> fn)
    : rt(runtime), scope(owner), id(next_subscriber_id()), run(std::move(fn)) {
    // register_effect also queues the new effect as dirty, so every effect runs once in the next
    // run_effects.
    rt.register_effect(*this);
}

EffectSlot::~EffectSlot() { rt.unregister_effect(*this); }

// Hooks are matched by call position: hook_cursor indexes the scope's hook list, and the stored
// slot's dynamic type must match. New slots may be added only before rendered_once is set; either
// mismatch aborts.
HookSlot& next_hook(const std::type_info& type, const std::function<std::unique_ptr<HookSlot>()>& make) {
    Current& c = current();
    if (!c.rendering || c.scope == nullptr) fail("a hook was called outside the render of a component");
    Scope& s = *c.scope;
    if (s.hook_cursor < s.hooks.size()) {
        HookSlot& slot = *s.hooks[s.hook_cursor++];
        if (typeid(slot) != type) fail("the hooks of a component were called in a different order");
        return slot;
    }
    if (s.rendered_once) fail("a component called more hooks than on its first render");
    s.hooks.push_back(make());
    ++s.hook_cursor;
    return *s.hooks.back();
}

void register_effect(std::function<void()> run) {
    Current& c = current();
    Scope* scope = c.scope;
    // The slot is created once with an empty run; each render replaces run with the newest
    // closure. Assigning run does not mark the effect dirty: it runs again only when a signal it
    // read is written.
    auto& slot = next_hook(typeid(EffectSlot), [&]() -> std::unique_ptr<HookSlot> {
        return std::make_unique<EffectSlot>(*c.rt, *scope, std::function<void()>{});
    });
    static_cast<EffectSlot&>(slot).run = std::move(run);
}

// One value per type per scope; providing the same type again replaces it.
void put_context(std::type_index type, std::shared_ptr<void> value) {
    Scope* s = current().scope;
    if (s == nullptr) fail("provide_context was called outside a component");
    for (auto& [t, v] : s->contexts) {
        if (t == type) {
            v = std::move(value);
            return;
        }
    }
    s->contexts.emplace_back(type, std::move(value));
}

// The nearest provider wins: the current scope is searched first, then each ancestor. A null
// result means none was found.
std::shared_ptr<void> find_context(std::type_index type) {
    for (Scope* s = current().scope; s != nullptr; s = s->parent) {
        for (auto& [t, v] : s->contexts) {
            if (t == type) return v;
        }
    }
    return nullptr;
}

void missing_context(const std::type_info& type) {
    std::fprintf(stderr, "kv::ui: no provider above this component for the context %s\n", type.name());
    std::abort();
}

// ---- runtime

RuntimeImpl::RuntimeImpl(Services& s)
    : services(s), post_target_(std::make_shared<PostTarget>(s)), previous_(current()) {
    // root_ stands for the page's own root node; it gets parts so code that reads an element's
    // parts works on it too.
    root_.kind = Node::Kind::Element;
    root_.dom = ROOT_NODE;
    root_.parts = std::make_unique<MountedParts>();
    // Installs this runtime as the thread's current one; previous_ was captured in the initializer
    // list to be restored later.
    current() = Current{this, nullptr, {}, false};
}

RuntimeImpl::~RuntimeImpl() {
    *alive_ = false;
    post_target_->detach();
    root_.children.clear();  // scopes unregister themselves while we still exist
    current() = previous_;
}

void RuntimeImpl::register_scope(Scope& scope) { scopes_[scope.id] = &scope; }
void RuntimeImpl::unregister_scope(Scope& scope) { scopes_.erase(scope.id); }

void RuntimeImpl::register_effect(EffectSlot& effect) {
    effect_slots_[effect.id] = &effect;
    effect.scope.effects.push_back(&effect);
    dirty_effects_.push_back(effect.id);
}

void RuntimeImpl::unregister_effect(EffectSlot& effect) { effect_slots_.erase(effect.id); }

// The generation stored with the subscription must match the current one; after the scope or
// effect has run again, its old subscriptions are stale and ignored. The dirty flag keeps each id
// queued at most once.
void RuntimeImpl::mark_dirty(const Subscriber& sub) {
    if (auto it = scopes_.find(sub.id); it != scopes_.end()) {
        Scope& s = *it->second;
        if (s.gen == sub.gen && !s.dirty) {
            s.dirty = true;
            dirty_scopes_.push_back(s.id);
            schedule();
        }
        return;
    }
    if (auto it = effect_slots_.find(sub.id); it != effect_slots_.end()) {
        EffectSlot& e = *it->second;
        if (e.gen == sub.gen && !e.dirty) {
            e.dirty = true;
            dirty_effects_.push_back(e.id);
            schedule();
        }
    }
}

// At most one flush is pending at a time. While flushing, nothing is scheduled because the flush
// loop itself picks up new dirty work.
void RuntimeImpl::schedule() {
    if (scheduled_ || flushing_) return;
    scheduled_ = true;
    services.post_when_page_ready([this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto a = alive.lock(); a && *a) flush();
    });
}

// Any previous tree goes first; create builds the mounted tree, insert_dom emits its edits, and
// flush sends them and runs the first effects and deferred tasks.
void RuntimeImpl::mount(Node root) {
    unmount();
    root_.children.push_back(create(std::move(root), &root_, 0, nullptr));
    insert_dom(*root_.children.back(), ROOT_NODE, NO_NODE);
    flush();
}

void RuntimeImpl::unmount() {
    if (root_.children.empty()) return;
    remove(*root_.children.front());
    root_.children.clear();
    flush();
}

void RuntimeImpl::flush() {
    // Re-entrant calls, from a handler or effect, are no-ops; the running loop covers their work.
    if (flushing_) return;
    flushing_ = true;
    scheduled_ = false;
    for (int round = 0;; ++round) {
        // For example, an effect that writes a signal it reads becomes dirty again every round;
        // after 100 rounds the flush stops and schedules another for the next turn.
        if (round == MAX_ROUNDS_PER_FLUSH) {
            flushing_ = false;
            schedule();
            return;
        }
        // Parents first; a parent rendered earlier in this loop may have
        // rendered or unmounted a child already, so look each one up again.
        std::vector<std::pair<std::size_t, std::uint64_t>> todo;
        // Ids whose scope has gone or is no longer dirty are skipped.
        for (auto id : dirty_scopes_) {
            if (auto it = scopes_.find(id); it != scopes_.end() && it->second->dirty) {
                todo.emplace_back(it->second->depth, id);
            }
        }
        dirty_scopes_.clear();
        // Stable, so scopes of equal depth render in the order they were marked.
        std::stable_sort(todo.begin(), todo.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [depth, id] : todo) {
            if (auto it = scopes_.find(id); it != scopes_.end() && it->second->dirty) rerender(*it->second);
        }
        // After the renders, which may have replaced a list whose rows still wait.
        if (round == 0) continue_rows();
        if (!edits_.empty()) {
            // Swapping hands the whole batch to apply_edits while new edits go into the other
            // buffer; clearing sent_ afterwards keeps its capacity for reuse.
            std::swap(edits_, sent_);
            services.apply_edits(sent_);
            sent_.clear();
            // A mount's batch may be huge; its room is not kept.
            if (sent_.capacity() > KEPT_BATCH_CAPACITY) sent_ = EditBatch{};
        }
        start_deferred_tasks();
        run_effects();
        // Deferred task starts do not keep the loop going; the next flush starts them.
        if (dirty_scopes_.empty() && dirty_effects_.empty() && edits_.empty()) break;
    }
    flushing_ = false;
    // Rows left for later go once the page has taken this batch.
    if (!unfinished_rows_.empty()) schedule();
}

void RuntimeImpl::run_effects() {
    // Ordered by the depth of the owning scope, like renders, so a parent's effects run before its
    // children's.
    std::vector<std::pair<std::size_t, std::uint64_t>> todo;
    for (auto id : dirty_effects_) {
        if (auto it = effect_slots_.find(id); it != effect_slots_.end() && it->second->dirty) {
            todo.emplace_back(it->second->scope.depth, id);
        }
    }
    dirty_effects_.clear();
    std::stable_sort(todo.begin(), todo.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [depth, id] : todo) {
        // An earlier effect may have unmounted this one's component.
        auto it = effect_slots_.find(id);
        if (it == effect_slots_.end() || !it->second->dirty) continue;
        EffectSlot& e = *it->second;
        e.dirty = false;
        // The generation moves on before running, so subscriptions from the previous run become
        // stale, and reads during this run subscribe under the new generation.
        ++e.gen;
        CurrentGuard guard(Current{this, &e.scope, Subscriber{e.id, e.gen}, false});
        try {
            if (e.run) e.run();
        } catch (...) {
            report_error("an effect", std::current_exception());
        }
    }
}

// ---- events

void RuntimeImpl::record_live_value(Mounted& target, const PageEvent& event) {
    // Clicks carry no value, and only elements hold form properties.
    if (event.kind == EventKind::Click || target.kind != Node::Kind::Element) return;
    // The props below change outside the diff, so kept subtrees above must be compared again.
    unshare(&target);
    const std::string* type = find_attr(target.parts->attrs, "type");
    if (type != nullptr && (*type == "checkbox" || *type == "radio")) {
        upsert(target.parts->props, "checked", event.value);
        return;
    }
    upsert(target.parts->props, "value", event.value);
    // For a select, each option's selected prop is rewritten: with event value "b", the option
    // whose option_value is "b" gets "true" and all others "false".
    if (target.parts->tag == "select") {
        expand_all(target);
        for_each_option(target, [&](Mounted& option) {
            unshare(&option);
            upsert(option.parts->props, "selected", option_value(option) == event.value ? "true" : "false");
        });
    }
}

void RuntimeImpl::dispatch(const PageEvent& event) {
    Mounted* target = find_page_node(event.target);
    if (target == nullptr) return;  // removed while the event was on its way
    record_live_value(*target, event);

    // The path is taken first, so handlers may do anything to the tree.
    struct Step {
        Handler handler;
        Scope* owner;
        bool last_of_element;
    };
    std::vector<Step> path;
    for (Mounted* m = target; m != nullptr; m = m->parent) {
        // Fragments, components and other non-elements are walked through but hold no listeners.
        if (m->kind != Node::Kind::Element) continue;
        // The page may not know yet that we disabled it.
        if (event.kind == EventKind::Click && find_attr(m->parts->attrs, "disabled") != nullptr) return;
        std::size_t before = path.size();
        for (const auto& l : m->parts->listeners) {
            if (l.kind == event.kind && l.handler) path.push_back({l.handler, m->owner, false});
        }
        // Marks the last handler of each element, where propagation may stop.
        if (path.size() > before) path.back().last_of_element = true;
    }
    Event e(event.kind, event.value);
    for (auto& step : path) {
        try {
            // The handler runs with its owner scope as current but with no reader, so a spawn
            // attaches to that component and signal reads do not subscribe.
            CurrentGuard guard(Current{this, step.owner, {}, false});
            step.handler(e);
        } catch (...) {
            report_error("an event handler", std::current_exception());
        }
        // Handlers on the same element all run; stopping spares the ancestors.
        if (step.last_of_element && e.propagation_stopped()) return;
    }
}

// ---- tasks

void RuntimeImpl::start_task(Scope& owner, Task<> task) {
    // An empty task is ignored. The RootTask stored in owner.tasks keeps the coroutine alive; the
    // promise and the owner share ctx.
    if (!task) return;
    auto ctx = std::make_shared<TaskContext>();
    ctx->rt = this;
    ctx->owner = &owner;
    auto h = task.handle();
    h.promise().ctx = ctx;
    owner.tasks.push_back(RootTask{ctx, std::move(task)});
    // A task spawned during a render is not resumed there; it waits in deferred_starts_ until the
    // flush has sent that round's edits.
    if (current().rendering) {
        deferred_starts_.emplace_back(ctx, h);
        schedule();
        return;
    }
    resume(ctx, h);
}

void RuntimeImpl::start_deferred_tasks() {
    auto starts = std::move(deferred_starts_);
    deferred_starts_.clear();
    // Besides this copy, ctx is held by the owner's RootTask and the promise; if no other holder
    // is left, the owner dropped the task.
    for (auto& [ctx, h] : starts) {
        // Dropped meanwhile when its owner unmounted.
        if (ctx.use_count() > 1) resume(ctx, h);
    }
}

void RuntimeImpl::resume(const std::shared_ptr<TaskContext>& ctx, std::coroutine_handle<> h) {
    // The resumed task may end and drop the context ctx refers to.
    auto keep = ctx;  // NOLINT(performance-unnecessary-copy-initialization): see above
    {
        CurrentGuard guard(Current{this, keep->owner, {}, false});
        h.resume();
    }
    // A finished task is reaped here, after the coroutine has returned control.
    if (keep->done) reap(*keep);
}

void RuntimeImpl::reap(TaskContext& ctx) {
    if (ctx.error) {
        report_error("a UI task", ctx.error);
    }
    // Erasing the RootTask destroys the finished coroutine and may drop ctx; resume's keep copy
    // holds the context alive until it returns.
    auto& tasks = ctx.owner->tasks;
    for (auto it = tasks.begin(); it != tasks.end(); ++it) {
        if (it->ctx.get() == &ctx) {
            tasks.erase(it);
            return;
        }
    }
}

Services& task_services(const TaskContext& ctx) { return ctx.rt->services; }

void resume_task(const std::shared_ptr<TaskContext>& ctx, std::coroutine_handle<> h) { ctx->rt->resume(ctx, h); }

// Only records the outcome; the reaping happens in resume, never inside the coroutine.
void root_task_finished(TaskContext& ctx, std::exception_ptr error) noexcept {
    ctx.done = true;
    ctx.error = std::move(error);
}

// Rethrows to learn the type: std::exception gives what(), anything else a fixed text.
std::string describe_exception(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace detail

UiThread ui_thread() { return UiThread(detail::current_post_target("ui::ui_thread")); }

// Needs a component scope, as renders, effects and handlers set one; the task then belongs to that
// scope and ends with it.
void spawn(Task<> task) {
    detail::Current& c = detail::current();
    if (c.rt == nullptr || c.scope == nullptr) detail::fail("spawn was called outside a component");
    c.rt->start_task(*c.scope, std::move(task));
}

// ---- public facade

Runtime::Runtime(Services& services) : impl_(std::make_unique<detail::RuntimeImpl>(services)) {}
Runtime::~Runtime() = default;

void Runtime::mount(Node root) { impl_->mount(std::move(root)); }
void Runtime::unmount() { impl_->unmount(); }
void Runtime::dispatch(const PageEvent& event) { impl_->dispatch(event); }

// A message that fails to parse returns its error and dispatches nothing.
std::expected<void, std::string> Runtime::handle_page_message(std::string_view json) {
    auto event = parse_page_event(json);
    if (!event) return std::unexpected(event.error());
    impl_->dispatch(*event);
    return {};
}

void Runtime::flush() { impl_->flush(); }
void Runtime::resync() { impl_->resync(); }
Services& Runtime::services() { return impl_->services; }

}  // namespace kv::ui
