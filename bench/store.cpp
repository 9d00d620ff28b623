// The store's work on crafted project files, at growing sizes: legacy sources
// de-duplicated on load, a project with many languages saved, a huge unknown
// member skipped on reading, and the backup decision of a save over a large
// file we wrote ourselves (which needs no parse of it), and crafted files of
// one huge list loaded.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "store/project_file.hpp"
#include "store/project_load.hpp"

namespace {

using kv::store::ProjectState;

class BenchDir {
public:
    BenchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~BenchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

ProjectState with_locales(std::int64_t count) {
    ProjectState state = kv::store::default_project_state();
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string locale = fmt::format("x-{}", i);
        state.locales.push_back(locale);
        state.locale_sources[locale] = {std::filesystem::path("/shots/" + locale + ".png")};
        state.locale_texts[locale] = {{locale, "subtitle"}};
    }
    return state;
}

// N legacy paths, every second one another spelling of the one before.
void legacy_source_dedupe(benchmark::State& state) {
    ProjectState legacy = kv::store::default_project_state();
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        legacy.source_paths.emplace_back(i % 2 ? fmt::format("/shots//./{}.png", i - 1)
                                               : fmt::format("/shots/{}.png", i));
    }
    for (auto _ : state) {
        state.PauseTiming();
        ProjectState copy = legacy;
        state.ResumeTiming();
        benchmark::DoNotOptimize(kv::store::normalize_project_state(copy));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(legacy_source_dedupe)
    ->Arg(7500)
    ->Arg(15000)
    ->Arg(30000)
    ->Arg(60000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// N languages, each with one source and one caption, saved to disk.
void save_many_locales(benchmark::State& state) {
    const ProjectState project = with_locales(state.range(0));
    BenchDir dir;
    for (auto _ : state) kv::store::save_project_state(dir.path(), project);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(save_many_locales)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// A file whose unknown member holds N MiB of nested values.
void skip_unknown_member(benchmark::State& state) {
    std::string junk = "[";
    while (junk.size() < static_cast<std::size_t>(state.range(0)) << 20) junk += R"(0,[1.5,"s"],{"k":null},)";
    junk += "null]";
    const std::string text = R"({"junk": )" + junk + R"(, "app_name": "kept"})";
    for (auto _ : state) {
        auto read = kv::store::deserialize_project_state(text);
        if (!read || read->app_name != "kept") state.SkipWithError("not read");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(skip_unknown_member)->Arg(5)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond)->Complexity();

// A small save over a file of N languages. When we wrote that file the save
// needs no parse of it (what remains grows only with the work of dropping the
// old file); when someone else did, it is parsed once to decide on a backup.
void save_small_over_large(benchmark::State& state, bool ours) {
    const ProjectState large = with_locales(state.range(0));
    const std::string large_text = kv::store::serialize_project_state(large).value();
    const ProjectState small = kv::store::default_project_state();
    BenchDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        if (ours) {
            kv::store::save_project_state(dir.path(), large);
        } else {
            std::ofstream(dir.path() / "other", std::ios::binary) << large_text;
            std::filesystem::rename(dir.path() / "other", kv::store::project_file_path(dir.path()));
        }
        state.ResumeTiming();
        kv::store::save_project_state(dir.path(), small);
    }
    state.SetComplexityN(state.range(0));
}
void save_over_own_large_file(benchmark::State& state) { save_small_over_large(state, true); }
void save_over_foreign_large_file(benchmark::State& state) { save_small_over_large(state, false); }
BENCHMARK(save_over_own_large_file)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(save_over_foreign_large_file)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

// Loading a crafted file of one huge list (a few tens of MB, within the
// loader's size cap): the time the main thread is blocked when it is opened.
void load_crafted_list(benchmark::State& state) {
    struct Crafted {
        const char* member;
        const char* item;  // {} is the item's number
        std::int64_t count;
    };
    static const Crafted lists[] = {
        {"locales", "\"l{}\"", 3000000},
        {"theme_history", "\"theme {}\"", 3000000},
        {"source_paths", "\"/no/{}.png\"", 1000000},
        {"output_paths", "[\"Android Phone\", \"/o/{}.png\"]", 1000000},
    };
    const Crafted& list = lists[state.range(0)];
    std::string text = fmt::format("{{\"{}\": [", list.member);
    for (std::int64_t i = 0; i < list.count; ++i) {
        if (i) text += ',';
        text += fmt::format(fmt::runtime(list.item), i);
    }
    text += "]}";
    BenchDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(dir.path() / "korvalinth.json", std::ios::binary) << text;
        state.ResumeTiming();
        benchmark::DoNotOptimize(kv::store::load_project_state(dir.path()));
    }
    state.SetLabel(fmt::format("{} × {}, {} MiB", list.count, list.member, text.size() >> 20));
}
BENCHMARK(load_crafted_list)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
