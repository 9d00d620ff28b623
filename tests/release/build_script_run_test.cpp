// The generated scripts run in real bash against the recording stub tools.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_stub_project.hpp"
#include "release/build_scripts.hpp"

namespace kv::release {
namespace {

using stubs::read_text;
using stubs::sample_inputs;
using stubs::ScriptRun;
using stubs::StubProject;
using stubs::ToolCall;
using stubs::write_text;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Args = std::vector<std::string>;

// Keeps only the argument list of each recorded call, so whole call sequences can be compared with
// ElementsAre.
std::vector<Args> args_of(const std::vector<ToolCall>& calls) {
    std::vector<Args> out;
    out.reserve(calls.size());
    for (const auto& c : calls) out.push_back(c.args);
    return out;
}

// The dictionary the script passes to plutil as the UILaunchScreen value.
constexpr const char* LAUNCH_SCREEN =
    "<dict><key>UIColorName</key><string>LaunchBackgroundColor</string><key>UIImageName</key><string>LaunchImage"
    "</string></dict>";

TEST(BuildScriptRun, IosBuildsSignsAndPackages) {
    StubProject project(sample_inputs());
    const BuildScriptInputs& inputs = project.inputs();
    // The profile path is set before write_scripts so the generated script names it; inputs is a
    // reference, so the next line reads the edited path.
    project.edit_inputs().provisioning_profile = (project.root() / "profiles/quill.mobileprovision").string();
    write_text(inputs.provisioning_profile, "profile bytes");
    ASSERT_EQ(project.write_scripts().size(), 4u);

    const ScriptRun run = project.run("build_ios_distribution.sh");
    ASSERT_EQ(run.status.code, 0) << run.output();
    EXPECT_TRUE(run.printed("🚀 Starting iOS Build for App Store Distribution..."));
    EXPECT_TRUE(run.printed("✅ Found App Bundle: target/dx/quill/release/ios/App.app"));
    // The number comes from build_number.txt, which this run then holds as 3; the second run below
    // prints 4.
    EXPECT_TRUE(run.printed("   Incrementing Build Number to: 3"));
    // The Xcode version 15.2 becomes the DTXcode value 1520.
    EXPECT_TRUE(run.printed("   Detected Xcode: 15.2 (15C500b) -> DTXcode: 1520"));
    EXPECT_TRUE(run.printed("   Detected SDK: iOS 17.2 (21C52)"));
    EXPECT_TRUE(run.printed("📄 Using global profile: " + inputs.provisioning_profile));
    // The stub actool writes no partial plist, so the warning path runs and the build still
    // succeeds.
    EXPECT_TRUE(run.printed("⚠️  actool did not produce a partial plist."));
    EXPECT_TRUE(run.printed("✅ IPA copied to project root: ./Quill & Ink.ipa"));

    EXPECT_THAT(args_of(run.calls_of("dx")),
                ElementsAre(Args{"build", "--platform", "ios", "--release", "--target", "aarch64-apple-ios"}));
    const std::string plist = "target/ios/ipa/Payload/App.app/Info.plist";
    const std::vector<Args> plutil = {
        {"-replace", "CFBundleIdentifier", "-string", "com.quendary.quill", plist},
        {"-replace", "CFBundleDisplayName", "-string", "Quill & Ink", plist},
        {"-replace", "CFBundleVersion", "-string", "3", plist},
        {"-replace", "CFBundleShortVersionString", "-string", "1.2", plist},
        {"-replace", "MinimumOSVersion", "-string", "14.0", plist},
        {"-replace", "CFBundlePackageType", "-string", "APPL", plist},
        {"-replace", "CFBundleSupportedPlatforms", "-xml", "<array><string>iPhoneOS</string></array>", plist},
        {"-replace", "ITSAppUsesNonExemptEncryption", "-bool", "NO", plist},
        {"-remove", "UILaunchStoryboardName", plist},
        {"-replace", "UILaunchScreen", "-xml", LAUNCH_SCREEN, plist},
        {"-replace", "DTPlatformName", "-string", "iphoneos", plist},
        {"-replace", "DTPlatformVersion", "-string", "17.2", plist},
        {"-replace", "DTSDKName", "-string", "iphoneos17.2", plist},
        {"-replace", "DTSDKBuild", "-string", "21C52", plist},
        {"-replace", "DTPlatformBuild", "-string", "21C52", plist},
        {"-replace", "DTXcode", "-string", "1520", plist},
        {"-replace", "DTXcodeBuild", "-string", "15C500b", plist},
        {"-replace", "DTCompiler", "-string", "com.apple.compilers.llvm.clang.1_0", plist},
    };
    // ElementsAreArray checks both the count and the order, so each plutil edit must happen
    // exactly once, in this sequence.
    EXPECT_THAT(args_of(run.calls_of("plutil")), ElementsAreArray(plutil));

    const auto sips = run.calls_of("sips");
    // Two preparing calls, a format change in place and a flattening step, come before the 18 icon
    // sizes: 2 + 18 = 20.
    ASSERT_EQ(sips.size(), 20u);
    EXPECT_EQ(sips[0].args, (Args{"-s", "format", "png", "assets/icon.png", "--out", "assets/icon.png"}));
    EXPECT_EQ(sips[1].args[3], "assets/icon.png");
    // Each resize reads the flattened copy that the second call wrote.
    const std::string flat = sips[1].args[5];
    const std::pair<const char*, const char*> icons[] = {
        {"40", "Icon-20@2x.png"},       {"60", "Icon-20@3x.png"},       {"58", "Icon-29@2x.png"},
        {"87", "Icon-29@3x.png"},       {"80", "Icon-40@2x.png"},       {"120", "Icon-40@3x.png"},
        {"120", "Icon-60@2x.png"},      {"180", "Icon-60@3x.png"},      {"20", "Icon-ipad-20@1x.png"},
        {"40", "Icon-ipad-20@2x.png"},  {"29", "Icon-ipad-29@1x.png"},  {"58", "Icon-ipad-29@2x.png"},
        {"40", "Icon-ipad-40@1x.png"},  {"80", "Icon-ipad-40@2x.png"},  {"76", "Icon-ipad-76@1x.png"},
        {"152", "Icon-ipad-76@2x.png"}, {"167", "Icon-ipad-83@2x.png"}, {"1024", "Icon-1024.png"},
    };
    for (std::size_t i = 0; i < std::size(icons); ++i) {
        const Args& a = sips[i + 2].args;
        ASSERT_EQ(a.size(), 6u);
        // Width and height are both the icon's pixel size.
        EXPECT_EQ(a[1], icons[i].first);
        EXPECT_EQ(a[2], icons[i].first);
        EXPECT_EQ(a[3], flat);
        EXPECT_TRUE(a[5].ends_with(std::string("/Assets.xcassets/AppIcon.appiconset/") + icons[i].second)) << a[5];
    }
    EXPECT_EQ(run.calls_of("xcrun").at(0).args.at(0), "actool");

    const std::string app = "target/ios/ipa/Payload/App.app";
    // The app is signed first, and then the same path is verified.
    EXPECT_THAT(args_of(run.calls_of("codesign")),
                ElementsAre(Args{"--force", "--deep", "--sign", "Apple Distribution: Quendary Ltd (AB12CD34EF)",
                                 "--entitlements", "Entitlements.plist", "--timestamp", app},
                            Args{"--verify", "--deep", "--strict", "--verbose=4", app}));
    const auto zip = run.calls_of("zip");
    ASSERT_EQ(zip.size(), 1u);
    EXPECT_EQ(zip[0].args, (Args{"-r", "./Quill & Ink.ipa", "Payload"}));
    // zip runs inside target/ios/ipa, so the archive entries start at Payload.
    EXPECT_EQ(zip[0].cwd, (project.project() / "target/ios/ipa").string());
    EXPECT_THAT(args_of(run.calls_of("open")), ElementsAre(Args{"-R", "./Quill & Ink.ipa"}));
    // The stub zip lists what the archive would hold: the profile, and one style sheet of the two dx left.
    const std::string ipa = read_text(project.project() / "Quill & Ink.ipa");
    // Either of the two style sheets is accepted, but exactly one of them is in the archive.
    EXPECT_THAT(ipa, ::testing::MatchesRegex("Payload/App.app/Info.plist\n"
                                             "Payload/App.app/assets/main-(new|old).css\n"
                                             "Payload/App.app/embedded.mobileprovision\n"));
    EXPECT_EQ(read_text(project.project() / "build_number.txt"), "3\n");

    // The first sed drops the plist's empty lines (BSD's -i '' form).
    EXPECT_THAT(args_of(run.calls_of("sed")), ElementsAre(Args{"-i", "", "/^$/d", plist}));

    // The second build counts on from the file.
    const ScriptRun again = project.run("build_ios_distribution.sh");
    // This run reads 3 from build_number.txt and writes 4.
    ASSERT_EQ(again.status.code, 0) << again.output();
    EXPECT_TRUE(again.printed("   Incrementing Build Number to: 4"));
    EXPECT_EQ(read_text(project.project() / "build_number.txt"), "4\n");
}

TEST(BuildScriptRun, IosStopsAtEachMissingPiece) {
    struct Case {
        const char* name;
        // Changes the project after its scripts are written, so that one check fails.
        std::function<void(const StubProject&)> arrange;
        std::vector<std::pair<std::string, std::string>> env;
        const char* last_line;
    };
    const Case cases[] = {
        {"no dx on the PATH",
         [](const StubProject&) {},
         {{"PATH", "/usr/bin:/bin"}},
         "❌ Dioxus CLI (dx) not found. Please install it."},
        {"no profile anywhere",
         [](const StubProject&) {},
         {},
         "❌  ERROR: No .mobileprovision file found. Signing will fail!"},
        {"no entitlements",
         [](const StubProject& p) {
             // A profile is supplied so the run gets past the profile check and stops at the
             // entitlements check.
             write_text(p.project() / "embedded.mobileprovision", "p");
             std::filesystem::remove(p.project() / "Entitlements.plist");
         },
         {},
         "❌ Entitlements file not found at Entitlements.plist"},
        {"no app bundle", [](const StubProject&) {}, {{"STUB_SLUG", "other"}}, "   (directory does not exist)"},
    };
    for (const auto& c : cases) {
        StubProject project(sample_inputs());
        project.write_scripts();
        c.arrange(project);
        const ScriptRun run = project.run("build_ios_distribution.sh", c.env);
        // Each case exits with 1, its error is the last printed line, and nothing is signed.
        EXPECT_EQ(run.status.code, 1) << c.name << "\n" << run.output();
        ASSERT_FALSE(run.out.empty()) << c.name;
        EXPECT_EQ(run.out.back(), c.last_line) << c.name;
        EXPECT_TRUE(run.calls_of("codesign").empty()) << c.name;
    }
}

// The gradle file expected after the release script, with the keystore path and key alias left as
// placeholders.
const char* SAMPLE_GRADLE_AFTER_RELEASE = R"(android {
    namespace = "com.quendary.quill"
    defaultConfig {
        applicationId = "com.quendary.quill"
        versionCode = 8
        versionName = "1.4.0"
    }
        signingConfigs {
            create("release") {
                storeFile = file("{keystore}")
                storePassword = System.getenv("ANDROID_KEYSTORE_PASSWORD")
                keyAlias = "{alias}"
                keyPassword = System.getenv("ANDROID_KEYSTORE_PASSWORD")
            }
        }
    buildTypes {
        getByName("release") {
            signingConfig = signingConfigs.getByName("release")
            isMinifyEnabled = false
        }
    }
}
)";

std::string expected_gradle(const std::string& keystore, const std::string& alias) {
    std::string text = SAMPLE_GRADLE_AFTER_RELEASE;
    // 10 and 7 are the lengths of "{keystore}" and "{alias}", so each placeholder is replaced
    // whole.
    text.replace(text.find("{keystore}"), 10, keystore);
    text.replace(text.find("{alias}"), 7, alias);
    return text;
}

TEST(BuildScriptRun, ReleaseFixesPackageVersionAndSigningThenBundles) {
    StubProject project(sample_inputs());
    project.write_scripts();
    const ScriptRun run = project.run("build_android_release.sh");
    ASSERT_EQ(run.status.code, 0) << run.output();
    EXPECT_TRUE(run.printed("NDK: 26.1.10909125"));
    EXPECT_TRUE(run.printed("🚀 Auto-incremented version_code to 8 in Dioxus.toml"));
    EXPECT_TRUE(run.printed("   Version: 1.4.0 (8)"));
    EXPECT_TRUE(run.printed("   Patching existing buildTypes..."));
    EXPECT_TRUE(run.printed("🎉 Ready for Google Play Console upload."));

    EXPECT_THAT(args_of(run.calls_of("dx")), ElementsAre(Args{"bundle", "--platform", "android", "--release"}));
    // Only version_code moves forward; the rest of Dioxus.toml is rewritten unchanged.
    EXPECT_EQ(read_text(project.project() / "Dioxus.toml"),
              "[application]\nname = \"app\"\n\n[bundle]\nversion_code = 8\nversion_name = \"1.4.0\"\n");
    const auto app = project.android_app();
    EXPECT_EQ(read_text(app / "app/build.gradle.kts"),
              expected_gradle((project.home() / "code/dioxus/keystores/quendary-release.keystore").string(), "quill"));
    EXPECT_EQ(read_text(app / "app/src/main/AndroidManifest.xml"),
              "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\" package=\"com.quendary.quill\">\n"
              "    <application android:label=\"Quill &amp; Ink\" />\n</manifest>\n");
    EXPECT_EQ(read_text(app / "app/src/main/kotlin/dev/MainActivity.kt"),
              "package com.quendary.quill\n\nclass MainActivity\n");
    const auto res = app / "app/src/main/res";
    // The webp launcher icons and the adaptive-icon XML are removed, and a png icon is left in
    // their place.
    EXPECT_FALSE(std::filesystem::exists(res / "mipmap-hdpi/ic_launcher.webp"));
    EXPECT_FALSE(std::filesystem::exists(res / "mipmap-hdpi/ic_launcher_round.webp"));
    EXPECT_FALSE(std::filesystem::exists(res / "mipmap-anydpi-v26/ic_launcher.xml"));
    EXPECT_TRUE(std::filesystem::exists(res / "mipmap-hdpi/ic_launcher.png"));

    const auto gradlew = run.calls_of("gradlew");
    ASSERT_EQ(gradlew.size(), 1u);
    EXPECT_EQ(gradlew[0].args, (Args{"bundleRelease"}));
    // gradlew runs in the Android app folder, not the project root.
    EXPECT_EQ(gradlew[0].cwd, app.string());
    EXPECT_THAT(args_of(run.calls_of("jarsigner")),
                ElementsAre(Args{"-verify", "-verbose", "-certs", "./quill_release.aab"}));
    EXPECT_THAT(args_of(run.calls_of("open")),
                ElementsAre(Args{"-R", "./quill_release.aab"}, Args{project.project().string()}));
    EXPECT_TRUE(std::filesystem::exists(project.project() / "quill_release.aab"));

    // A second run finds the signing configuration in place (dx made a fresh project, so it is added again).
    const ScriptRun again = project.run("build_android_release.sh");
    ASSERT_EQ(again.status.code, 0) << again.output();
    // Dioxus.toml now holds 8, so the second run writes 9.
    EXPECT_TRUE(again.printed("🚀 Auto-incremented version_code to 9 in Dioxus.toml"));
}

TEST(BuildScriptRun, ReleaseKeystoreChoice) {
    struct Case {
        const char* slug;
        bool keystore_variable;  // ANDROID_KEYSTORE_PATH set to an existing file
        const char* alias;
    };
    // The slug is matched without regard to case: pelto and PELTO use ANDROID_KEYSTORE_PATH with
    // alias upload, while pelto2 uses the default keystore under home with its slug as the alias.
    const Case cases[] = {{"pelto", true, "upload"}, {"PELTO", true, "upload"}, {"pelto2", true, "pelto2"}};
    for (const auto& c : cases) {
        BuildScriptInputs inputs = sample_inputs();
        inputs.project_slug = c.slug;
        StubProject project(inputs);
        project.write_scripts();
        const auto upload = project.root() / "upload key.keystore";
        write_text(upload, "k");
        const ScriptRun run = project.run("build_android_release.sh", {{"ANDROID_KEYSTORE_PATH", upload.string()}});
        ASSERT_EQ(run.status.code, 0) << c.slug << "\n" << run.output();
        // Which keystore to expect follows from the expected alias.
        const bool special = std::string_view(c.alias) == "upload";
        const auto keystore = special ? upload : project.home() / "code/dioxus/keystores/quendary-release.keystore";
        const std::string gradle = read_text(project.android_app() / "app/build.gradle.kts");
        EXPECT_NE(gradle.find("storeFile = file(\"" + keystore.string() + "\")"), std::string::npos) << gradle;
        EXPECT_NE(gradle.find(std::string("keyAlias = \"") + c.alias + "\""), std::string::npos) << gradle;
    }

    // Without ANDROID_KEYSTORE_PATH the special slug stops at the keystore check.
    BuildScriptInputs inputs = sample_inputs();
    inputs.project_slug = "Pelto";
    StubProject project(inputs);
    project.write_scripts();
    const ScriptRun run = project.run("build_android_release.sh");
    // Without the variable, the keystore path is empty, so the script prints a bare "Keystore not
    // found: " and exits 1.
    EXPECT_EQ(run.status.code, 1);
    EXPECT_THAT(run.out, ::testing::IsSupersetOf(
                             {"❌ Keystore not found: ", "   Create it with:",
                              "   keytool -genkey -v -keystore $KEYSTORE_PATH -alias upload -keyalg RSA -keysize 2048 "
                              "-validity 10000"}));
    // dx is never called, so the keystore check happens before any build.
    EXPECT_TRUE(run.calls_of("dx").empty());
}

TEST(BuildScriptRun, ApkFixesPackageAndLabelThenAlignsSignsAndCopies) {
    StubProject project(sample_inputs());
    project.write_scripts();
    const ScriptRun run = project.run("build_apk.sh");
    ASSERT_EQ(run.status.code, 0) << run.output();
    EXPECT_TRUE(run.printed("=== Building Android APK (Debug) for quill ==="));
    EXPECT_TRUE(run.printed("Build Tools: 34.0.0"));
    EXPECT_TRUE(run.printed("⚠️  Incorrect package name detected (com.example.Quill)."));
    EXPECT_TRUE(run.printed("🔧 Ensuring App Name is 'Quill & Ink'..."));

    const auto app = project.android_app();
    EXPECT_THAT(args_of(run.calls_of("dx")), ElementsAre(Args{"build", "--platform", "android", "--release"}));
    const std::string gradle = read_text(app / "app/build.gradle.kts");
    EXPECT_NE(gradle.find("applicationId = \"com.quendary.quill\""), std::string::npos) << gradle;
    // The debug script fixes the application id but leaves versionCode at the 1 the generated
    // project had.
    EXPECT_NE(gradle.find("versionCode = 1"), std::string::npos) << "the debug build leaves the version alone";
    EXPECT_EQ(read_text(app / "app/src/main/AndroidManifest.xml"),
              "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\" package=\"com.quendary.quill\">\n"
              "    <application android:label=\"Quill &amp; Ink\" />\n</manifest>\n");
    const auto gradlew = run.calls_of("gradlew");
    ASSERT_EQ(gradlew.size(), 1u);
    EXPECT_EQ(gradlew[0].args, (Args{"clean", "assembleDebug", "--configuration-cache"}));

    const std::string apk_dir = "target/dx/quill/release/android/app/app/build/outputs/apk/debug";
    // The debug APK is aligned to 4 bytes first, then signed with the debug keystore under home,
    // then verified.
    EXPECT_THAT(args_of(run.calls_of("zipalign")),
                ElementsAre(Args{"-v", "-p", "4", apk_dir + "/app-debug.apk", apk_dir + "/app-aligned.apk"}));
    EXPECT_THAT(args_of(run.calls_of("apksigner")),
                ElementsAre(Args{"sign", "--ks", (project.home() / ".android/debug.keystore").string(), "--ks-pass",
                                 "pass:android", "--key-pass", "pass:android", "--out", apk_dir + "/quill-signed.apk",
                                 apk_dir + "/app-aligned.apk"},
                            Args{"verify", apk_dir + "/quill-signed.apk"}));
    EXPECT_THAT(args_of(run.calls_of("open")),
                ElementsAre(Args{"-R", "./quill-debug.apk"}, Args{project.project().string()}));
    EXPECT_TRUE(std::filesystem::exists(project.project() / "quill-debug.apk"));
    // The aligned intermediate is removed once the signed APK has been copied to the project root
    // as quill-debug.apk.
    EXPECT_FALSE(std::filesystem::exists(project.project() / apk_dir / "app-aligned.apk"));
}

TEST(BuildScriptRun, AssembleRepairsIconsAndBuildsWithGradle) {
    StubProject project(sample_inputs());
    project.write_scripts();
    // STUB_DX_EXIT makes the stub dx fail; the script treats that as expected, replaces the icons,
    // and still builds with gradle.
    const ScriptRun run = project.run("build_android.sh", {{"STUB_DX_EXIT", "1"}});
    ASSERT_EQ(run.status.code, 0) << run.output();
    EXPECT_TRUE(run.printed("⚠️ dx bundle failed. This is expected due to duplicate icons."));
    EXPECT_TRUE(run.printed("📂 Copying correct icons from assets/icons/android..."));
    EXPECT_EQ(run.out.back(), "✅ Build complete");
    const auto gradlew = run.calls_of("gradlew");
    ASSERT_EQ(gradlew.size(), 1u);
    EXPECT_EQ(gradlew[0].args, (Args{"assembleRelease"}));
    EXPECT_EQ(gradlew[0].cwd, project.android_app().string());
    EXPECT_FALSE(std::filesystem::exists(project.android_app() / "app/src/main/res/mipmap-hdpi/ic_launcher.webp"));
    EXPECT_TRUE(std::filesystem::exists(project.android_app() / "app/src/main/res/mipmap-hdpi/ic_launcher.png"));
}

// Debian's sed reads BSD's "-i ''" as a script and the real script as a file:
// without the stub, the scripts stop at their first edit, as they would on Linux.
TEST(BuildScriptRun, GnuSedStopsTheScriptsAtTheirFirstEdit) {
    StubProject project(sample_inputs());
    project.write_scripts();
    const auto bin = project.root() / "gnu-sed-first";
    std::filesystem::create_directories(bin);
    // The link folder goes first on PATH, so the system sed is found before the stub's.
    std::filesystem::create_symlink("/bin/sed", bin / "sed");
    const ScriptRun run = project.run("build_android_release.sh",
                                      {{"PATH", bin.string() + ":" + stubs::stub_dir().string() + ":/usr/bin:/bin"}});
    EXPECT_NE(run.status.code, 0);
    EXPECT_TRUE(run.calls_of("gradlew").empty());
    // The script never reached its version edit, so Dioxus.toml has no version_code of 8.
    EXPECT_EQ(read_text(project.project() / "Dioxus.toml").find("version_code = 8"), std::string::npos);
}

}  // namespace
}  // namespace kv::release
