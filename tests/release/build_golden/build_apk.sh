#!/bin/bash

# build_apk.sh - Build Android APK (Debug/Installable) for Quill & Ink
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

PROJECT_NAME="quill"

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
OLD_PACKAGE="com.example.Quill"
NEW_PACKAGE="com.quendary.quill"

if grep -qF -- "$OLD_PACKAGE" "$BUILD_GRADLE"; then
    echo "⚠️  Incorrect package name detected ($OLD_PACKAGE)."
    echo "🔧 Applying automatic fix to set package to: $NEW_PACKAGE"
    sed -i '' "s/com\\.example\\.Quill/com.quendary.quill/g" "$BUILD_GRADLE"
    find "$BUILD_DIR/app/src" -name "*.kt" -type f -exec sed -i '' "s/com\\.example\\.Quill/com.quendary.quill/g" {} \;
    find "$BUILD_DIR/app/src" -name "AndroidManifest.xml" -type f -exec sed -i '' "s/com\\.example\\.Quill/com.quendary.quill/g" {} \;
else
    echo "✅ Package name appears correct."
fi

# App name
echo "🔧 Ensuring App Name is 'Quill & Ink'..."
find "$BUILD_DIR/app/src" -name "AndroidManifest.xml" -type f -exec sed -i '' 's/android:label="@string\/app_name"/android:label="Quill \&amp; Ink"/g' {} \;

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
SIGNED_APK="$(dirname "$GENERATED_APK")/quill-signed.apk"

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
    TARGET_APK="./quill-debug.apk"
    cp "$SIGNED_APK" "$TARGET_APK"
    echo "📦 APK copied to: $TARGET_APK"
    open -R "$TARGET_APK"
    open "$(pwd)"
else
    APK_PATH="$(find target/dx -name "*.apk" -type f -exec ls -t {} + 2>/dev/null | head -1)"
    if [ -n "$APK_PATH" ]; then
        TARGET_APK="./quill-debug.apk"
        cp "$APK_PATH" "$TARGET_APK"
        echo "📦 APK copied to: $TARGET_APK"
        open -R "$TARGET_APK"
        open "$(pwd)"
    fi
fi
