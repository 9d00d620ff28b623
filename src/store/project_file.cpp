/*
 * Saves and loads a project's ProjectState as JSON. Writing walks the record through ProjectWriter
 * into a JsonWriter in a fixed member order, and fails afterwards if any path written was not
 * valid UTF-8. Reading pulls values one at a time from a JsonReader. The top value may be an
 * object, whose members are matched by name against FIELDS, with duplicates rejected and unknown
 * names skipped, or an array whose elements fill the FIELDS positions in order. When limits are
 * given, lists and per-language maps keep entries up to those limits and count the rest in Bounds,
 * which is reported afterwards per field as DroppedEntries. save_project_state serializes the
 * record and hands the text to save_file_safely together with is_project_file_usable.
 */
#include "store/project_file.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <map>
#include <type_traits>

#include "platform/quoted_text.hpp"
#include "platform/utf8.hpp"
#include "store/constants.hpp"
#include "store/json_reader.hpp"
#include "store/json_writer.hpp"
#include "store/quoted_path.hpp"
#include "store/safe_save.hpp"
#include "store/warning.hpp"

namespace kv::store {
namespace {

template <typename T>
using Result = std::expected<T, std::string>;

constexpr std::string_view INVALID_PATH_ERROR = "path contains invalid UTF-8 characters";
constexpr std::string_view PAIR_EXPECTED = "a tuple of size 2";

// ---- writing ----

// Written as the record is walked, with no tree in between: a project with a
// great many languages costs time and memory in proportion to its text.
class ProjectWriter {
public:
    // Becomes false at the first path that is not valid UTF-8 and never turns back; the caller
    // checks it only after the whole record has been written.
    bool paths_ok() const { return paths_ok_; }

    void member(std::string_view key) { out_.key(key); }
    void text(std::string_view value) { out_.string(value); }
    void flag(bool value) { out_.boolean(value); }
    // An invalid path is still written, which keeps the output well formed, and is only flagged;
    // serialize_project_state then discards the text.
    void path(const std::filesystem::path& value) {
        if (!platform::is_valid_utf8(value.native())) paths_ok_ = false;
        out_.string(value.native());
    }
    void pair(std::string_view first, std::string_view second) {
        out_.begin_array();
        out_.string(first);
        out_.string(second);
        out_.end_array();
    }
    void texts(const std::vector<std::string>& items) {
        out_.begin_array();
        for (const auto& item : items) out_.string(item);
        out_.end_array();
    }
    void paths(const std::vector<std::filesystem::path>& items) {
        out_.begin_array();
        for (const auto& item : items) path(item);
        out_.end_array();
    }
    void captions(const std::vector<ScreenshotText>& items) {
        out_.begin_array();
        for (const auto& item : items) pair(item.title, item.subtitle);
        out_.end_array();
    }
    void flags(const std::vector<bool>& items) {
        out_.begin_array();
        for (bool item : items) out_.boolean(item);
        out_.end_array();
    }
    // write_list is a member-function pointer such as &ProjectWriter::paths. std::map iterates its
    // keys in sorted order, so languages are always written sorted.
    template <typename List, typename WriteList>
    void map(const std::map<std::string, List>& entries, WriteList write_list) {
        out_.begin_object();
        for (const auto& [locale, list] : entries) {
            out_.key(locale);
            (this->*write_list)(list);
        }
        out_.end_object();
    }
    // Each entry is written as a two-element array [label, path], the form that read_output_entry
    // expects.
    void outputs(const std::vector<OutputEntry>& entries) {
        out_.begin_array();
        for (const auto& entry : entries) {
            out_.begin_array();
            out_.string(entry.label);
            path(entry.path);
            out_.end_array();
        }
        out_.end_array();
    }
    void begin() { out_.begin_object(); }
    // Closes the top-level object and takes the text out, which leaves the underlying writer
    // empty.
    std::string end() {
        out_.end_object();
        return out_.take();
    }
    void null() { out_.null(); }

private:
    JsonWriter out_;
    bool paths_ok_ = true;
};

// ---- reading ----

using Kind = JsonReader::Kind;

// Peeking first lets a value of the wrong kind produce an invalid_type message naming `expected`,
// while a syntax error met while peeking is passed on unchanged.
Result<std::string> read_text(JsonReader& r, std::string_view expected = "a string") {
    auto kind = r.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::String) return std::unexpected(r.invalid_type(expected));
    return r.string();
}

Result<std::filesystem::path> read_path(JsonReader& r) {
    auto text = read_text(r, "path string");
    if (!text) return std::unexpected(text.error());
    return std::filesystem::path(std::move(*text));
}

// A text that is not kept: checked as read_text checks it, without building it.
Result<void> check_text(JsonReader& r, std::string_view expected) {
    // Fails on exactly what read_text fails on, so an element over the limit is still validated
    // even though it is never kept.
    auto kind = r.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::String) return std::unexpected(r.invalid_type(expected));
    return r.skip();
}
Result<void> check_plain_text(JsonReader& r) { return check_text(r, "a string"); }
Result<void> check_path(JsonReader& r) { return check_text(r, "path string"); }

Result<bool> read_flag(JsonReader& r) {
    auto kind = r.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::Boolean) return std::unexpected(r.invalid_type("a boolean"));
    return r.boolean();
}

// Skips the rest of an array whose elements after the first `seen` nobody
// reads, and gives how many it held.
Result<std::size_t> count_to_end(JsonReader& r, std::size_t seen) {
    for (;;) {
        if (auto skipped = r.skip(); !skipped) return std::unexpected(skipped.error());
        ++seen;
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return seen;
    }
}

constexpr std::size_t UNLIMITED = std::numeric_limits<std::size_t>::max();

// Elements past `limit` are read with `check` (by default `element`), so that
// a bad one still fails, and counted in `dropped`, not kept.
template <typename T, typename Element, typename Check = std::nullptr_t>
Result<std::vector<T>> read_list(JsonReader& r, Element element, std::size_t limit = UNLIMITED,
                                 std::size_t* dropped = nullptr, Check check = nullptr) {
    // Without limits every element is built and kept. With a limit of 2 and an array of 5
    // elements, 2 are kept and dropped grows by 3. Elements past the limit go through check when
    // one is given; otherwise they are built by element and then thrown away.
    auto kind = r.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::Array) return std::unexpected(r.invalid_type("a sequence"));
    if (auto begun = r.begin_array(); !begun) return std::unexpected(begun.error());
    std::vector<T> out;
    for (;;) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return out;
        if constexpr (!std::is_same_v<Check, std::nullptr_t>) {
            if (out.size() >= limit) {
                if (auto checked = check(r); !checked) return std::unexpected(checked.error());
                if (dropped) ++*dropped;
                continue;
            }
        }
        auto value = element(r);
        if (!value) return std::unexpected(value.error());
        if (out.size() < limit) {
            out.push_back(std::move(*value));
        } else if (dropped) {
            ++*dropped;
        }
    }
}

// Languages past the limit and list entries past the per-language limit are
// read and counted in `cut`, not kept.
template <typename T, typename Element, typename Check>
Result<std::map<std::string, std::vector<T>>> read_map(JsonReader& r, Element element, Check check,
                                                       DroppedEntries& cut) {
    auto kind = r.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::Object) return std::unexpected(r.invalid_type("a map"));
    if (auto begun = r.begin_object(); !begun) return std::unexpected(begun.error());
    std::map<std::string, std::vector<T>> out;
    std::string key;
    for (;;) {
        auto more = r.next_key(key);
        if (!more) return std::unexpected(more.error());
        if (!*more) return out;
        std::size_t dropped = 0;
        // The entries of every language are read with the per-language limit, even for a language
        // that will be dropped as a whole; only kept languages add their per-language drops below.
        auto list = read_list<T>(r, element, cut.per_language_limit, &dropped, check);
        if (!list) return std::unexpected(list.error());
        // total counts every language member read, repeated ones and dropped ones included.
        ++cut.total;
        // A repeated language: the later wins.
        if (out.size() >= cut.limit && !out.contains(key)) {
            ++cut.dropped;
            continue;
        }
        cut.dropped_per_language += dropped;
        // Files we wrote list keys in order, so the hint makes each insertion constant.
        out.insert_or_assign(out.end(), std::move(key), std::move(*list));
    }
}

// Accepts exactly two strings. A third element makes the rest of the array be counted and reported
// as its length, and one element gives "invalid length 1". second_expected lets outputs ask for a
// path string in the second place.
Result<std::pair<std::string, std::string>> read_pair(JsonReader& r, std::string_view second_expected) {
    auto kind = r.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::Array) return std::unexpected(r.invalid_type(PAIR_EXPECTED));
    if (auto begun = r.begin_array(); !begun) return std::unexpected(begun.error());
    std::array<std::string, 2> parts;
    std::size_t count = 0;
    for (;;) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (count == parts.size()) {
            auto total = count_to_end(r, count);
            if (!total) return std::unexpected(total.error());
            return std::unexpected(fmt::format("invalid length {}, expected {}", *total, PAIR_EXPECTED));
        }
        auto text = read_text(r, count == 0 ? std::string_view("a string") : second_expected);
        if (!text) return std::unexpected(text.error());
        parts[count++] = std::move(*text);
    }
    if (count != parts.size()) {
        return std::unexpected(fmt::format("invalid length {}, expected {}", count, PAIR_EXPECTED));
    }
    return std::pair{std::move(parts[0]), std::move(parts[1])};
}

Result<ScreenshotText> read_screenshot_text(JsonReader& r) {
    auto pair = read_pair(r, "a string");
    if (!pair) return std::unexpected(pair.error());
    return ScreenshotText{std::move(pair->first), std::move(pair->second)};
}

Result<OutputEntry> read_output_entry(JsonReader& r) {
    auto pair = read_pair(r, "path string");
    if (!pair) return std::unexpected(pair.error());
    return OutputEntry{std::move(pair->first), std::filesystem::path(std::move(pair->second))};
}

// Bounded: a cloned project's value may be megabytes.
std::string unknown_variant(std::string_view value) {
    return fmt::format("unknown variant `{}`, expected one of `desktop`, `ios`, `android`, `ios_android`",
                       platform::bounded_quote(value));
}

constexpr std::string_view PLATFORM_TYPE_EXPECTED = "enum PlatformType";

// Accepts either a plain string or an object of one member whose value is null. In {"ios": null}
// the key names the type; an empty object, or one with a second member, fails with the "invalid
// type: map" message. The key is checked against the known types before its value is looked at.
Result<PlatformType> read_platform_type(JsonReader& r) {
    auto kind = r.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == Kind::String) {
        auto text = r.string();
        if (!text) return std::unexpected(text.error());
        if (auto type = platform_type_from_file_string(*text)) return *type;
        return std::unexpected(unknown_variant(*text));
    }
    if (*kind != Kind::Object) return std::unexpected(r.invalid_type(PLATFORM_TYPE_EXPECTED));
    // The externally tagged form of a unit variant: {"ios": null}.
    const std::string not_one_member = fmt::format("invalid type: map, expected {}", PLATFORM_TYPE_EXPECTED);
    if (auto begun = r.begin_object(); !begun) return std::unexpected(begun.error());
    std::string key;
    auto member = r.next_key(key);
    if (!member) return std::unexpected(member.error());
    if (!*member) return std::unexpected(not_one_member);
    auto type = platform_type_from_file_string(key);
    if (!type) return std::unexpected(unknown_variant(key));
    auto value_kind = r.peek();
    if (!value_kind) return std::unexpected(value_kind.error());
    if (*value_kind != Kind::Null) return std::unexpected(r.invalid_type("unit"));
    if (auto null = r.null(); !null) return std::unexpected(null.error());
    auto another = r.next_key(key);
    if (!another) return std::unexpected(another.error());
    if (*another) return std::unexpected(not_one_member);
    return *type;
}

// Assigns `field` from the next value or returns the reader's error.
template <typename T, typename Reader>
Result<void> assign(T& field, JsonReader& r, Reader reader) {
    auto value = reader(r);
    if (!value) return std::unexpected(value.error());
    field = std::move(*value);
    return {};
}

// The limits of a read, and what it left out of each field.
struct Bounds {
    const ProjectListLimits* limits = nullptr;  // none: everything is kept
    std::array<DroppedEntries, 24> cut{};
    std::size_t field = 0;  // the one being read

    // which is a pointer to one member of ProjectListLimits; without any limits every list is
    // unlimited.
    std::size_t limit(std::size_t ProjectListLimits::*which) const { return limits ? limits->*which : UNLIMITED; }
};

using FieldReader = Result<void> (*)(ProjectState&, JsonReader&, Bounds&);

struct Field {
    std::string_view name;
    FieldReader read;
};

Result<std::string> read_plain_text(JsonReader& r) { return read_text(r); }

// total is what the file held: 7 entries under a limit of 5 give 5 kept, 2 dropped and a total of
// 7. The limit is kept in the slot as well, for reporting.
template <typename T, auto Element, std::size_t ProjectListLimits::*Limit, auto Check = nullptr>
Result<void> bounded_list(std::vector<T>& field, JsonReader& r, Bounds& b) {
    DroppedEntries& cut = b.cut[b.field];
    cut.limit = b.limit(Limit);
    auto list = read_list<T>(r, Element, cut.limit, &cut.dropped, Check);
    if (!list) return std::unexpected(list.error());
    cut.total = list->size() + cut.dropped;
    field = std::move(*list);
    return {};
}

template <typename T, auto Element, auto Check = nullptr>
Result<void> bounded_map(std::map<std::string, std::vector<T>>& field, JsonReader& r, Bounds& b) {
    DroppedEntries& cut = b.cut[b.field];
    // A map has two limits: the number of languages kept, and the entries kept in each language's
    // list.
    cut.limit = b.limit(&ProjectListLimits::languages);
    cut.per_language_limit = b.limit(&ProjectListLimits::per_language);
    auto map = read_map<T>(r, Element, Check, cut);
    if (!map) return std::unexpected(map.error());
    field = std::move(*map);
    return {};
}

Result<std::vector<bool>> read_flag_list(JsonReader& r) { return read_list<bool>(r, read_flag); }
// null reads as no path; any other value must be a path string.
Result<std::optional<std::filesystem::path>> read_optional_path(JsonReader& r) {
    auto kind = r.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == Kind::Null) {
        if (auto null = r.null(); !null) return std::unexpected(null.error());
        return std::optional<std::filesystem::path>{};
    }
    auto path = read_path(r);
    if (!path) return std::unexpected(path.error());
    return std::optional<std::filesystem::path>{std::move(*path)};
}

using Path = std::filesystem::path;
using Limits = ProjectListLimits;

// Declaration order of ProjectState: the array form's positions.
const std::array<Field, 24> FIELDS = {{
    {"source_paths",
     [](ProjectState& s, JsonReader& r, Bounds& b) {
         return bounded_list<Path, read_path, &Limits::per_language, check_path>(s.source_paths, r, b);
     }},
    {"locale_sources", [](ProjectState& s, JsonReader& r,
                          Bounds& b) { return bounded_map<Path, read_path, check_path>(s.locale_sources, r, b); }},
    {"manual_texts",
     [](ProjectState& s, JsonReader& r, Bounds& b) {
         return bounded_list<ScreenshotText, read_screenshot_text, &Limits::per_language>(s.manual_texts, r, b);
     }},
    {"locale_texts", [](ProjectState& s, JsonReader& r,
                        Bounds& b) { return bounded_map<ScreenshotText, read_screenshot_text>(s.locale_texts, r, b); }},
    {"primary_color",
     [](ProjectState& s, JsonReader& r, Bounds&) { return assign(s.primary_color, r, read_plain_text); }},
    {"secondary_color",
     [](ProjectState& s, JsonReader& r, Bounds&) { return assign(s.secondary_color, r, read_plain_text); }},
    {"theme_prompt",
     [](ProjectState& s, JsonReader& r, Bounds&) { return assign(s.theme_prompt, r, read_plain_text); }},
    {"theme_history",
     [](ProjectState& s, JsonReader& r, Bounds& b) {
         return bounded_list<std::string, read_plain_text, &Limits::theme_history, check_plain_text>(s.theme_history, r,
                                                                                                     b);
     }},
    {"locale", [](ProjectState& s, JsonReader& r, Bounds&) { return assign(s.locale, r, read_plain_text); }},
    {"locales",
     [](ProjectState& s, JsonReader& r, Bounds& b) {
         return bounded_list<std::string, read_plain_text, &Limits::locales, check_plain_text>(s.locales, r, b);
     }},
    {"generated_urls",
     [](ProjectState& s, JsonReader& r, Bounds& b) {
         return bounded_list<std::string, read_plain_text, &Limits::outputs, check_plain_text>(s.generated_urls, r, b);
     }},
    {"output_paths",
     [](ProjectState& s, JsonReader& r, Bounds& b) {
         return bounded_list<OutputEntry, read_output_entry, &Limits::outputs>(s.output_paths, r, b);
     }},
    {"logo_path", [](ProjectState& s, JsonReader& r, Bounds&) { return assign(s.logo_path, r, read_optional_path); }},
    {"app_name", [](ProjectState& s, JsonReader& r, Bounds&) { return assign(s.app_name, r, read_plain_text); }},
    {"project_slug",
     [](ProjectState& s, JsonReader& r, Bounds&) { return assign(s.project_slug, r, read_plain_text); }},
    {"bundle_id", [](ProjectState& s, JsonReader& r, Bounds&) { return assign(s.bundle_id, r, read_plain_text); }},
    {"ios_bundle_id",
     [](ProjectState& s, JsonReader& r, Bounds&) { return assign(s.ios_bundle_id, r, read_plain_text); }},
    {"android_bundle_id",
     [](ProjectState& s, JsonReader& r, Bounds&) { return assign(s.android_bundle_id, r, read_plain_text); }},
    {"platform_type",
     [](ProjectState& s, JsonReader& r, Bounds&) { return assign(s.platform_type, r, read_platform_type); }},
    {"export_ios", [](ProjectState& s, JsonReader& r, Bounds&) { return assign(s.export_ios, r, read_flag); }},
    {"export_android", [](ProjectState& s, JsonReader& r, Bounds&) { return assign(s.export_android, r, read_flag); }},
    // Resized by the loader, and a bit each: no limit needed.
    {"ios_targets", [](ProjectState& s, JsonReader& r, Bounds&) { return assign(s.ios_targets, r, read_flag_list); }},
    {"android_targets",
     [](ProjectState& s, JsonReader& r, Bounds&) { return assign(s.android_targets, r, read_flag_list); }},
    {"desktop_targets",
     [](ProjectState& s, JsonReader& r, Bounds&) { return assign(s.desktop_targets, r, read_flag_list); }},
}};

Result<void> read_object_form(JsonReader& r, ProjectState& state, Bounds& bounds) {
    if (auto begun = r.begin_object(); !begun) return begun;
    std::array<bool, FIELDS.size()> met{};
    std::string key;
    for (;;) {
        auto more = r.next_key(key);
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        // A linear search over the table, which holds 24 names; an index equal to the table's size
        // means no field has this name.
        std::size_t index = 0;
        while (index < FIELDS.size() && FIELDS[index].name != key) ++index;
        if (index == FIELDS.size()) {
            // An unknown member is checked and dropped, never built.
            if (auto skipped = r.skip(); !skipped) return skipped;
            continue;
        }
        // met counts presence by field, so {"locale": "a", "locale": "b"} fails with "duplicate
        // field `locale`". A field the file never names keeps its value from absent_state.
        if (met[index]) return std::unexpected(fmt::format("duplicate field `{}`", key));
        met[index] = true;
        bounds.field = index;
        if (auto read = FIELDS[index].read(state, r, bounds); !read) return read;
    }
}

Result<void> read_array_form(JsonReader& r, ProjectState& state, Bounds& bounds) {
    if (auto begun = r.begin_array(); !begun) return begun;
    for (std::size_t index = 0;; ++index) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        // Fewer elements than fields is accepted, and the missing trailing fields keep their
        // absent values. With 25 or more elements, all of them are skipped and counted, so 25
        // gives "invalid length 25, expected fewer elements in array".
        if (index == FIELDS.size()) {
            auto total = count_to_end(r, index);
            if (!total) return std::unexpected(total.error());
            return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", *total));
        }
        bounds.field = index;
        if (auto read = FIELDS[index].read(state, r, bounds); !read) return read;
    }
}

// The record a file that names no member reads as.
ProjectState absent_state() {
    // Only the colours differ from a new project: an old file without them reads as empty.
    ProjectState state = default_project_state();
    // Everything but the two colours keeps default_project_state's values.
    state.primary_color.clear();
    state.secondary_color.clear();
    return state;
}

std::expected<ProjectState, std::string> read_project_state(std::string_view text, Bounds& bounds) {
    JsonReader reader(text);
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    // Each field reader assigns into this record, so only the fields the file names replace their
    // absent values.
    ProjectState state = absent_state();
    Result<void> read;
    if (*kind == Kind::Object) {
        read = read_object_form(reader, state, bounds);
    } else if (*kind == Kind::Array) {
        read = read_array_form(reader, state, bounds);
    } else {
        return std::unexpected(reader.invalid_type("struct ProjectState"));
    }
    if (!read) return std::unexpected(read.error());
    // Even after a complete record, anything but whitespace after the top-level value fails the
    // read.
    if (auto finished = reader.finish(); !finished) return std::unexpected(finished.error());
    return state;
}

// A text counts as usable exactly when it reads back without limits; it is passed to
// save_file_safely to test the text being saved.
bool is_project_file_usable(std::string_view text) {
    Bounds unbounded;
    return read_project_state(text, unbounded).has_value();
}

}  // namespace

std::filesystem::path project_file_path(const std::filesystem::path& project_dir) {
    return project_dir / PROJECT_FILE_NAME;
}

// Members are written in the FIELDS order, apart from bundle_id, and platform_type is always
// written as a plain string, never in the object form. The whole text is built before paths_ok is
// checked.
std::expected<std::string, std::string> serialize_project_state(const ProjectState& state) {
    ProjectWriter w;
    w.begin();
    w.member("source_paths");
    w.paths(state.source_paths);
    w.member("locale_sources");
    w.map(state.locale_sources, &ProjectWriter::paths);
    w.member("manual_texts");
    w.captions(state.manual_texts);
    w.member("locale_texts");
    w.map(state.locale_texts, &ProjectWriter::captions);
    w.member("primary_color");
    w.text(state.primary_color);
    w.member("secondary_color");
    w.text(state.secondary_color);
    w.member("theme_prompt");
    w.text(state.theme_prompt);
    w.member("theme_history");
    w.texts(state.theme_history);
    w.member("locale");
    w.text(state.locale);
    w.member("locales");
    w.texts(state.locales);
    w.member("generated_urls");
    w.texts(state.generated_urls);
    w.member("output_paths");
    w.outputs(state.output_paths);
    w.member("logo_path");
    if (state.logo_path) {
        w.path(*state.logo_path);
    } else {
        w.null();
    }
    w.member("app_name");
    w.text(state.app_name);
    w.member("project_slug");
    w.text(state.project_slug);
    // bundle_id is read for migration only and never written back.
    w.member("ios_bundle_id");
    w.text(state.ios_bundle_id);
    w.member("android_bundle_id");
    w.text(state.android_bundle_id);
    w.member("platform_type");
    w.text(platform_type_file_string(state.platform_type));
    w.member("export_ios");
    w.flag(state.export_ios);
    w.member("export_android");
    w.flag(state.export_android);
    w.member("ios_targets");
    w.flags(state.ios_targets);
    w.member("android_targets");
    w.flags(state.android_targets);
    w.member("desktop_targets");
    w.flags(state.desktop_targets);
    std::string text = w.end();
    // Any path that was not valid UTF-8 discards the whole text.
    if (!w.paths_ok()) return std::unexpected(std::string(INVALID_PATH_ERROR));
    return text;
}

std::expected<ProjectState, std::string> deserialize_project_state(std::string_view text) {
    Bounds unbounded;
    return read_project_state(text, unbounded);
}

std::expected<ProjectState, std::string> deserialize_project_state(std::string_view text,
                                                                   const ProjectListLimits& limits,
                                                                   std::vector<DroppedEntries>& dropped) {
    // Every field without a limit of its own is read unlimited.
    Bounds bounds{.limits = &limits};
    auto state = read_project_state(text, bounds);
    // The drops are reported even when the read failed; in that case they cover only what was read
    // before the error. A field appears in the report only if it dropped whole entries or
    // per-language entries, and it is labelled with its FIELDS name.
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        DroppedEntries& cut = bounds.cut[i];
        if (cut.dropped == 0 && cut.dropped_per_language == 0) continue;
        cut.list = FIELDS[i].name;
        dropped.push_back(cut);
    }
    return state;
}

// Failures are only logged as warnings, never returned, so a caller cannot tell whether the
// project was saved.
void save_project_state(const std::filesystem::path& project_dir, const ProjectState& state) {
    auto text = serialize_project_state(state);
    if (!text) {
        warn("Failed to serialize project state: {}", text.error());
        return;
    }
    const auto path = project_file_path(project_dir);
    const platform::ReplaceOptions options{.mode = 0666, .keep_existing_mode = true};
    // is_project_file_usable is passed along with the text and a size bound of
    // MAX_PROJECT_FILE_BYTES.
    auto saved = save_file_safely(path, *text, options, MAX_PROJECT_FILE_BYTES, is_project_file_usable);
    if (!saved) warn("Failed to save project state to {}: {}", quote_path(path), saved.error());
}

}  // namespace kv::store
