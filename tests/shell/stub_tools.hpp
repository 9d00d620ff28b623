#pragma once

// A folder of stub programs put first on PATH for a test's lifetime.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kv::testing {

class StubTools {
public:
    StubTools() : path_("PATH", (dir_.path().string() + ":/usr/bin:/bin").c_str()) {}

    // Writes an executable shell script under that name.
    void add(const std::string& name, const std::string& body) const {
        const auto file = dir_ / name;
        std::ofstream(file, std::ios::trunc) << "#!/bin/sh\n" << body;
        ::chmod(file.c_str(), 0755);
    }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    ScopedEnv path_;
};

}  // namespace kv::testing
