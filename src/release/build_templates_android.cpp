#include "release/build_templates.hpp"

namespace kv::release {

// clang-format off
const std::string_view ANDROID_RELEASE_TEMPLATE = R"BASH(#!/bin/bash

# build_android_release.sh - Build Signed Android App Bundle (AAB) for Google Play
set -e

PROJECT_NAME="{project_slug}"
KEYSTORE_PATH="{keystore_path|raw}"
KEY_ALIAS="{key_alias}"

# Android SDK, and its newest numbered NDK
export ANDROID_HOME="$HOME/Library/Android/sdk"
export ANDROID_NDK_HOME="$ANDROID_HOME/ndk"
NDK_VERSION=$(ls -1 "$ANDROID_NDK_HOME" 2>/dev/null | grep -E '^[0-9]+\.' | sort -V | tail -1)
export ANDROID_NDK_HOME="$ANDROID_NDK_HOME/$NDK_VERSION"

echo "🚀 Starting Android Release Build (AAB)..."
echo "NDK: $NDK_VERSION"

# Keystore (its password comes from ANDROID_KEYSTORE_PASSWORD, read by Gradle)
if [ ! -f "$KEYSTORE_PATH" ]; then
    echo "❌ Keystore not found: $KEYSTORE_PATH"
    echo "   Create it with:"
    echo "   keytool -genkey -v -keystore \$KEYSTORE_PATH -alias $KEY_ALIAS -keyalg RSA -keysize 2048 -validity 10000"
    exit 1
fi

# Bundle (a failing bundle step is repaired below)
echo "🧹 Cleaning previous release build..."
rm -rf "target/dx/$PROJECT_NAME/release/android"
echo "📦 Running dx bundle..."
dx bundle --platform android --release || true

# Launcher icons (adaptive icon definitions would override the PNGs on Android 8 and later)
echo "🎨 Fixing resources and icons..."
RES_DIR="target/dx/$PROJECT_NAME/release/android/app/app/src/main/res"
SOURCE_ICONS="manual_assets/android_icons"
if [ -d "$RES_DIR" ] && [ -d "$SOURCE_ICONS" ]; then
    find "$RES_DIR" -name "ic_launcher.webp" -delete
    find "$RES_DIR" -name "ic_launcher_round.webp" -delete
    rm -f "$RES_DIR/mipmap-anydpi-v26/ic_launcher.xml"
    rm -f "$RES_DIR/mipmap-anydpi-v26/ic_launcher_round.xml"
    cp -r "$SOURCE_ICONS/mipmap-"* "$RES_DIR/"
    echo "✅ Icons updated."
else
    echo "⚠️  Warning: Resources directory not found."
fi

# Package name and version
echo "🔧 Fixing Package Name..."
BUILD_DIR="target/dx/$PROJECT_NAME/release/android/app"
BUILD_GRADLE="$BUILD_DIR/app/build.gradle.kts"
OLD_PACKAGE="{old_package}"
NEW_PACKAGE="{android_bundle_id}"

V_CODE=$(grep "version_code" Dioxus.toml | awk -F'=' '{print $2}' | tr -d ' ')
V_CODE=$((V_CODE + 1))
sed -i '' "s/version_code *= *[0-9]*/version_code = $V_CODE/g" Dioxus.toml
echo "🚀 Auto-incremented version_code to $V_CODE in Dioxus.toml"
V_NAME=$(grep "version_name" Dioxus.toml | awk -F'=' '{print $2}' | tr -d ' "')
echo "   Package: $NEW_PACKAGE"
echo "   Version: $V_NAME ($V_CODE)"

if grep -qF -- "$OLD_PACKAGE" "$BUILD_GRADLE" || grep -q "versionCode" "$BUILD_GRADLE"; then
    echo "   Updating build.gradle.kts..."
    sed -i '' "s/{old_package|sed_pattern}/{android_bundle_id|kotlin|sed_replacement}/g" "$BUILD_GRADLE"
    sed -i '' "s/versionCode *= *[0-9]*/versionCode = $V_CODE/g" "$BUILD_GRADLE"
    sed -i '' "s/versionName *= *\".*\"/versionName = \"$V_NAME\"/g" "$BUILD_GRADLE"
    find "$BUILD_DIR/app/src" -name "*.kt" -type f -exec sed -i '' "s/{old_package|sed_pattern}/{android_bundle_id|sed_replacement}/g" {} \;
    find "$BUILD_DIR/app/src" -name "AndroidManifest.xml" -type f -exec sed -i '' "s/{old_package|sed_pattern}/{android_bundle_id|xml|sed_replacement}/g" {} \;
    find "$BUILD_DIR/app/src" -name "AndroidManifest.xml" -type f -exec sed -i '' "s/android:label=\"@string\/app_name\"/android:label=\"{app_name|xml|sed_replacement}\"/g" {} \;
fi

# Signing configuration; the password stays in the environment
echo "✍️  Injecting Signing Configuration..."
if ! grep -q "signingConfigs" "$BUILD_GRADLE"; then
    ABS_KEYSTORE_PATH="$KEYSTORE_PATH"
    # The path as the text of a Kotlin string, then with every backslash
    # doubled once more for sed's insert text.
    BS='\'
    GRADLE_KEYSTORE_PATH=${ABS_KEYSTORE_PATH//"$BS"/"$BS$BS"}
    GRADLE_KEYSTORE_PATH=${GRADLE_KEYSTORE_PATH//'"'/"$BS"'"'}
    GRADLE_KEYSTORE_PATH=${GRADLE_KEYSTORE_PATH//'$'/"$BS"'$'}
    GRADLE_KEYSTORE_PATH=${GRADLE_KEYSTORE_PATH//$'\n'/"$BS"n}
    GRADLE_KEYSTORE_PATH=${GRADLE_KEYSTORE_PATH//$'\r'/"$BS"r}
    GRADLE_KEYSTORE_PATH=${GRADLE_KEYSTORE_PATH//$'\t'/"$BS"t}
    GRADLE_KEYSTORE_PATH=${GRADLE_KEYSTORE_PATH//"$BS"/"$BS$BS"}
    if grep -q "buildTypes" "$BUILD_GRADLE"; then
        echo "   Patching existing buildTypes..."
        sed -i '' "/buildTypes {/i\\
\\        signingConfigs {\\
\\            create(\"release\") {\\
\\                storeFile = file(\"$GRADLE_KEYSTORE_PATH\")\\
\\                storePassword = System.getenv(\"ANDROID_KEYSTORE_PASSWORD\")\\
\\                keyAlias = \"{key_alias|kotlin|sed_text}\"\\
\\                keyPassword = System.getenv(\"ANDROID_KEYSTORE_PASSWORD\")\\
\\            }\\
\\        }
" "$BUILD_GRADLE"
        sed -i '' "/getByName(\"release\") {/a\\
\\            signingConfig = signingConfigs.getByName(\"release\")
" "$BUILD_GRADLE"
    else
        echo "⚠️  Could not find buildTypes block."
    fi
else
    echo "ℹ️  Signing config appears already present."
fi

# Build
echo "🏗️  Building Android App Bundle..."
cd "$BUILD_DIR"
./gradlew bundleRelease

# Gradle's signed bundle (a search would find the unsigned per-architecture ones)
OUTPUT_AAB="app/build/outputs/bundle/release/app-release.aab"
if [ -f "$OUTPUT_AAB" ]; then
    echo "✅ AAB Generated: $OUTPUT_AAB"
    cd - > /dev/null
    TARGET_NAME="${PROJECT_NAME}_release.aab"
    cp "$BUILD_DIR/$OUTPUT_AAB" "./$TARGET_NAME"
    echo "📦 Final Bundle copied to: ./$TARGET_NAME"
    echo "🔍 Verifying Signature..."
    if jarsigner -verify -verbose -certs "./$TARGET_NAME" | grep -q "jar verified"; then
        echo "✅ Signature Verified!"
        echo "🎉 Ready for Google Play Console upload."
        open -R "./$TARGET_NAME"
        open "$(pwd)"
    else
        echo "❌ Signature Verification FAILED."
        exit 1
    fi
else
    echo "❌ Build Failed: AAB not found in app/build/outputs/bundle/release/"
    cd - > /dev/null
    ls "$BUILD_DIR/app/build/outputs/bundle/release/" 2>/dev/null || echo "(directory does not exist)"
    exit 1
fi
)BASH";

const std::string_view ANDROID_ASSEMBLE_TEMPLATE = R"BASH(#!/bin/bash

# Exit on error
set -e

# Android SDK, and its newest numbered NDK
export ANDROID_HOME="$HOME/Library/Android/sdk"
export ANDROID_NDK_HOME="$ANDROID_HOME/ndk"
NDK_VERSION=$(ls -1 "$ANDROID_NDK_HOME" 2>/dev/null | grep -E '^[0-9]+\.' | sort -V | tail -1)
export ANDROID_NDK_HOME="$ANDROID_NDK_HOME/$NDK_VERSION"

echo "=== Building Android APK ==="
echo "NDK: $NDK_VERSION"
echo ""

if ! dx bundle --platform android --release; then
    echo "⚠️ dx bundle failed. This is expected due to duplicate icons."
    echo "Attempting to resolve duplicate resources..."
fi

TARGET_RES="target/dx/{project_slug}/release/android/app/app/src/main/res"
SOURCE_ICONS="assets/icons/android"

if [ -d "$TARGET_RES" ] && [ -d "$SOURCE_ICONS" ]; then
    echo "🧹 Cleaning up ALL existing launcher icons in target..."
    find "$TARGET_RES" -name "ic_launcher.webp" -delete
    find "$TARGET_RES" -name "ic_launcher.png" -delete
    find "$TARGET_RES" -name "ic_launcher_round.webp" -delete
    find "$TARGET_RES" -name "ic_launcher_round.png" -delete
    echo "📂 Copying correct icons from $SOURCE_ICONS..."
    cp -R "$SOURCE_ICONS/"* "$TARGET_RES/"
else
    echo "❌ Target resources or source icons not found. Build may fail."
fi

echo "Resuming build with Gradle..."
cd "target/dx/{project_slug}/release/android/app"
./gradlew assembleRelease
cd -
echo ""
echo "✅ Build complete"
)BASH";

const std::string_view APK_DEBUG_TEMPLATE = R"BASH(#!/bin/bash

# build_apk.sh - Build Android APK (Debug/Installable) for {app_name|comment}
# Use this for local testing on a device/emulator

set -e

# Android SDK, its newest numbered NDK and its newest build tools
export ANDROID_HOME="$HOME/Library/Android/sdk"
export ANDROID_NDK_HOME="$ANDROID_HOME/ndk"
NDK_VERSION=$(ls -1 "$ANDROID_NDK_HOME" 2>/dev/null | grep -E '^[0-9]+\.' | sort -V | tail -1)
export ANDROID_NDK_HOME="$ANDROID_NDK_HOME/$NDK_VERSION"
BUILD_TOOLS_HOME="$ANDROID_HOME/build-tools"
LATEST_BUILD_TOOLS=$(ls -1 "$BUILD_TOOLS_HOME" 2>/dev/null | sort -V | tail -1)
ANDROID_BUILD_TOOLS="$BUILD_TOOLS_HOME/$LATEST_BUILD_TOOLS"
ZIPALIGN="$ANDROID_BUILD_TOOLS/zipalign"
APKSIGNER="$ANDROID_BUILD_TOOLS/apksigner"

PROJECT_NAME="{project_slug}"

echo "=== Building Android APK (Debug) for $PROJECT_NAME ==="
echo "NDK: $NDK_VERSION"
echo "Build Tools: $LATEST_BUILD_TOOLS"
echo ""

echo "🧹 Cleaning previous build..."
rm -rf "target/dx/$PROJECT_NAME/release/android"
dx build --platform android --release

# Launcher icons (adaptive icon definitions would override the PNGs on Android 8 and later)
echo "🔧 Copying custom icons..."
RES_DIR="target/dx/$PROJECT_NAME/release/android/app/app/src/main/res"
find "$RES_DIR" -name "ic_launcher.webp" -delete
find "$RES_DIR" -name "ic_launcher_round.webp" -delete
rm -f "$RES_DIR/mipmap-anydpi-v26/ic_launcher.xml"
rm -f "$RES_DIR/mipmap-anydpi-v26/ic_launcher_round.xml"
cp -r manual_assets/android_icons/mipmap-* "$RES_DIR/"
echo "✅ Icons copied successfully."

# Package name
BUILD_DIR="target/dx/$PROJECT_NAME/release/android/app"
BUILD_GRADLE="$BUILD_DIR/app/build.gradle.kts"
OLD_PACKAGE="{old_package}"
NEW_PACKAGE="{android_bundle_id}"

if grep -qF -- "$OLD_PACKAGE" "$BUILD_GRADLE"; then
    echo "⚠️  Incorrect package name detected ($OLD_PACKAGE)."
    echo "🔧 Applying automatic fix to set package to: $NEW_PACKAGE"
    sed -i '' "s/{old_package|sed_pattern}/{android_bundle_id|kotlin|sed_replacement}/g" "$BUILD_GRADLE"
    find "$BUILD_DIR/app/src" -name "*.kt" -type f -exec sed -i '' "s/{old_package|sed_pattern}/{android_bundle_id|sed_replacement}/g" {} \;
    find "$BUILD_DIR/app/src" -name "AndroidManifest.xml" -type f -exec sed -i '' "s/{old_package|sed_pattern}/{android_bundle_id|xml|sed_replacement}/g" {} \;
else
    echo "✅ Package name appears correct."
fi

# App name
echo "🔧 Ensuring App Name is '{app_name}'..."
find "$BUILD_DIR/app/src" -name "AndroidManifest.xml" -type f -exec sed -i '' 's/android:label="@string\/app_name"/android:label="{app_name|xml|sed_replacement|sq}"/g' {} \;

# Gradle
echo "↻ Rebuilding with Gradle..."
CURRENT_DIR=$(pwd)
cd "$BUILD_DIR"
./gradlew clean assembleDebug --configuration-cache
cd "$CURRENT_DIR"
echo ""
echo "✅ Gradle Build complete"

# Align and sign the newest APK with the SDK's debug keystore
GENERATED_APK="$(find target/dx -name "*.apk" -type f -exec ls -t {} + 2>/dev/null | head -1)"
ALIGNED_APK="$(dirname "$GENERATED_APK")/app-aligned.apk"
SIGNED_APK="$(dirname "$GENERATED_APK")/{project_slug}-signed.apk"

if [ -f "$GENERATED_APK" ]; then
    echo "🔧 Optimizing APK..."
    echo "  > Aligning..."
    rm -f "$ALIGNED_APK"
    "$ZIPALIGN" -v -p 4 "$GENERATED_APK" "$ALIGNED_APK" > /dev/null
    echo "  > Signing (v1 + v2)..."
    "$APKSIGNER" sign --ks "$HOME/.android/debug.keystore" --ks-pass pass:android --key-pass pass:android --out "$SIGNED_APK" "$ALIGNED_APK"
    echo "  > Verifying..."
    "$APKSIGNER" verify "$SIGNED_APK"
    rm "$ALIGNED_APK"
    echo "✅ Signed APK created: $SIGNED_APK"
    touch "$SIGNED_APK"
fi

# Into the project folder
if [ -f "$SIGNED_APK" ]; then
    TARGET_APK="./{project_slug}-debug.apk"
    cp "$SIGNED_APK" "$TARGET_APK"
    echo "📦 APK copied to: $TARGET_APK"
    open -R "$TARGET_APK"
    open "$(pwd)"
else
    APK_PATH="$(find target/dx -name "*.apk" -type f -exec ls -t {} + 2>/dev/null | head -1)"
    if [ -n "$APK_PATH" ]; then
        TARGET_APK="./{project_slug}-debug.apk"
        cp "$APK_PATH" "$TARGET_APK"
        echo "📦 APK copied to: $TARGET_APK"
        open -R "$TARGET_APK"
        open "$(pwd)"
    fi
fi
)BASH";
// clang-format on

}  // namespace kv::release
