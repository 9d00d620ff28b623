#pragma once

// The texts of the four build scripts, written into the project folder before
// every build (build_scripts.hpp renders them).
//
// A marker names a value and how it is escaped where it stands:
//
//   {app_name}                      inside "..." in bash (the usual place)
//   {app_name|xml|sed_replacement}  through each named step, innermost first,
//                                   then inside "..."; a last step "sq" means
//                                   inside '...' instead
//   {app_name|comment}              on a comment line
//   {keystore_path|raw}             a fixed text of ours that bash is meant to
//                                   expand ($HOME, $ANDROID_KEYSTORE_PATH); only
//                                   values marked fixed may stand raw
//
// The steps are those of build_escape.hpp: dq, sq, comment, sed_pattern,
// sed_replacement, sed_text, xml, kotlin.
//
// The scripts follow macOS conventions (sips, xcrun, PlistBuddy, plutil,
// codesign, open -R, and BSD sed's `sed -i ''`).

#include <string_view>

namespace kv::release {

extern const std::string_view IOS_DISTRIBUTION_TEMPLATE;
extern const std::string_view ANDROID_RELEASE_TEMPLATE;
extern const std::string_view ANDROID_ASSEMBLE_TEMPLATE;
extern const std::string_view APK_DEBUG_TEMPLATE;

}  // namespace kv::release
