#!/bin/bash

# build_ios_distribution.sh - Consolidated Build Script for Quill & Ink
# Handles building, validation fixes, signing (with Entitlements), and packaging.

set -e

APP_NAME="Quill & Ink"
BUNDLE_ID="com.quendary.quill"
IDENTITY="Apple Distribution: Quendary Ltd (AB12CD34EF)"
OUTPUT_DIR="target/ios/ipa"
DX_IOS_DIR="target/dx/quill/release/ios"
ENTITLEMENTS="Entitlements.plist"

echo "🚀 Starting iOS Build for App Store Distribution..."

# Tools
if ! command -v dx &>/dev/null; then
    echo "❌ Dioxus CLI (dx) not found. Please install it."
    exit 1
fi

# The logo as a true PNG (the build wrote it from the project's logo)
if [ -f "assets/icon.png" ]; then
    sips -s format png "assets/icon.png" --out "assets/icon.png" >/dev/null 2>&1
    echo "✅ Icon normalized to true PNG format."
fi

# Clean and build for devices only (no simulator slices)
echo "🧹 Cleaning old builds..."
rm -rf "target/dx/quill/release/ios"
rm -rf "target/dx/quill/release/web"
echo "🏗️  Building release for iOS devices (aarch64-apple-ios)..."
dx build --platform ios --release --target aarch64-apple-ios

# The app bundle dx made
APP_BUNDLE=$(find "$DX_IOS_DIR" -maxdepth 1 -name "*.app" -type d 2>/dev/null | head -1)
if [ -z "$APP_BUNDLE" ] || [ ! -d "$APP_BUNDLE" ]; then
    echo "❌ Could not find generated .app bundle in $DX_IOS_DIR"
    ls "$DX_IOS_DIR" 2>/dev/null || echo "   (directory does not exist)"
    exit 1
fi
echo "✅ Found App Bundle: $APP_BUNDLE"

# Payload
echo "📦 Packaging IPA structure..."
mkdir -p "$OUTPUT_DIR"
rm -rf "$OUTPUT_DIR/Payload"
mkdir -p "$OUTPUT_DIR/Payload"
cp -R "$APP_BUNDLE" "$OUTPUT_DIR/Payload/"
APP_PATH="$OUTPUT_DIR/Payload/$(basename "$APP_BUNDLE")"
PLIST_PATH="$APP_PATH/Info.plist"

# App icons, compiled into Assets.car
echo "🎨 Generating App Icons..."
ICON_SOURCE="assets/icon.png"
if [ -f "$ICON_SOURCE" ]; then
    echo "   Found source icon: $ICON_SOURCE"
    FLAT_ICON="/tmp/icon_flat_$$.png"
    sips -s format png "$ICON_SOURCE" --out "$FLAT_ICON" >/dev/null 2>&1
    echo "   Converted to true PNG."

    CATALOG_DIR="/tmp/korvalinth_icons_$$"
    ICON_SET="$CATALOG_DIR/Assets.xcassets/AppIcon.appiconset"
    mkdir -p "$ICON_SET"

    sips -z 40 40 "$FLAT_ICON" --out "$ICON_SET/Icon-20@2x.png" >/dev/null
    sips -z 60 60 "$FLAT_ICON" --out "$ICON_SET/Icon-20@3x.png" >/dev/null
    sips -z 58 58 "$FLAT_ICON" --out "$ICON_SET/Icon-29@2x.png" >/dev/null
    sips -z 87 87 "$FLAT_ICON" --out "$ICON_SET/Icon-29@3x.png" >/dev/null
    sips -z 80 80 "$FLAT_ICON" --out "$ICON_SET/Icon-40@2x.png" >/dev/null
    sips -z 120 120 "$FLAT_ICON" --out "$ICON_SET/Icon-40@3x.png" >/dev/null
    sips -z 120 120 "$FLAT_ICON" --out "$ICON_SET/Icon-60@2x.png" >/dev/null
    sips -z 180 180 "$FLAT_ICON" --out "$ICON_SET/Icon-60@3x.png" >/dev/null
    sips -z 20 20 "$FLAT_ICON" --out "$ICON_SET/Icon-ipad-20@1x.png" >/dev/null
    sips -z 40 40 "$FLAT_ICON" --out "$ICON_SET/Icon-ipad-20@2x.png" >/dev/null
    sips -z 29 29 "$FLAT_ICON" --out "$ICON_SET/Icon-ipad-29@1x.png" >/dev/null
    sips -z 58 58 "$FLAT_ICON" --out "$ICON_SET/Icon-ipad-29@2x.png" >/dev/null
    sips -z 40 40 "$FLAT_ICON" --out "$ICON_SET/Icon-ipad-40@1x.png" >/dev/null
    sips -z 80 80 "$FLAT_ICON" --out "$ICON_SET/Icon-ipad-40@2x.png" >/dev/null
    sips -z 76 76 "$FLAT_ICON" --out "$ICON_SET/Icon-ipad-76@1x.png" >/dev/null
    sips -z 152 152 "$FLAT_ICON" --out "$ICON_SET/Icon-ipad-76@2x.png" >/dev/null
    sips -z 167 167 "$FLAT_ICON" --out "$ICON_SET/Icon-ipad-83@2x.png" >/dev/null
    sips -z 1024 1024 "$FLAT_ICON" --out "$ICON_SET/Icon-1024.png" >/dev/null
    rm -f "$FLAT_ICON"

    cat > "$ICON_SET/Contents.json" << 'ICONEOF'
{
  "images" : [
    { "idiom" : "iphone", "scale" : "2x", "size" : "20x20", "filename" : "Icon-20@2x.png" },
    { "idiom" : "iphone", "scale" : "3x", "size" : "20x20", "filename" : "Icon-20@3x.png" },
    { "idiom" : "iphone", "scale" : "2x", "size" : "29x29", "filename" : "Icon-29@2x.png" },
    { "idiom" : "iphone", "scale" : "3x", "size" : "29x29", "filename" : "Icon-29@3x.png" },
    { "idiom" : "iphone", "scale" : "2x", "size" : "40x40", "filename" : "Icon-40@2x.png" },
    { "idiom" : "iphone", "scale" : "3x", "size" : "40x40", "filename" : "Icon-40@3x.png" },
    { "idiom" : "iphone", "scale" : "2x", "size" : "60x60", "filename" : "Icon-60@2x.png" },
    { "idiom" : "iphone", "scale" : "3x", "size" : "60x60", "filename" : "Icon-60@3x.png" },
    { "idiom" : "ipad", "scale" : "1x", "size" : "20x20", "filename" : "Icon-ipad-20@1x.png" },
    { "idiom" : "ipad", "scale" : "2x", "size" : "20x20", "filename" : "Icon-ipad-20@2x.png" },
    { "idiom" : "ipad", "scale" : "1x", "size" : "29x29", "filename" : "Icon-ipad-29@1x.png" },
    { "idiom" : "ipad", "scale" : "2x", "size" : "29x29", "filename" : "Icon-ipad-29@2x.png" },
    { "idiom" : "ipad", "scale" : "1x", "size" : "40x40", "filename" : "Icon-ipad-40@1x.png" },
    { "idiom" : "ipad", "scale" : "2x", "size" : "40x40", "filename" : "Icon-ipad-40@2x.png" },
    { "idiom" : "ipad", "scale" : "1x", "size" : "76x76", "filename" : "Icon-ipad-76@1x.png" },
    { "idiom" : "ipad", "scale" : "2x", "size" : "76x76", "filename" : "Icon-ipad-76@2x.png" },
    { "idiom" : "ipad", "scale" : "2x", "size" : "83.5x83.5", "filename" : "Icon-ipad-83@2x.png" },
    { "idiom" : "ios-marketing", "scale" : "1x", "size" : "1024x1024", "filename" : "Icon-1024.png" }
  ],
  "info" : { "author" : "xcode", "version" : 1 }
}
ICONEOF

    PARTIAL_PLIST="/tmp/partial_info_$$.plist"
    echo "   Compiling asset catalog with actool..."
    xcrun actool "$CATALOG_DIR/Assets.xcassets" \
        --compile "$APP_PATH" \
        --platform iphoneos \
        --minimum-deployment-target 14.0 \
        --app-icon AppIcon \
        --output-partial-info-plist "$PARTIAL_PLIST" | grep -v "^$" || true

    if [ -f "$PARTIAL_PLIST" ]; then
        /usr/libexec/PlistBuddy -c "Delete :CFBundleIcons" "$PLIST_PATH" 2>/dev/null || true
        /usr/libexec/PlistBuddy -c "Delete :CFBundleIcons~ipad" "$PLIST_PATH" 2>/dev/null || true
        /usr/libexec/PlistBuddy -c "Delete :CFBundleIconName" "$PLIST_PATH" 2>/dev/null || true
        /usr/libexec/PlistBuddy -c "Merge $PARTIAL_PLIST" "$PLIST_PATH"
        rm -f "$PARTIAL_PLIST"
        echo "✅ Assets.car generated and Info.plist updated."
    else
        echo "⚠️  actool did not produce a partial plist."
    fi
    rm -rf "$CATALOG_DIR"
else
    echo "⚠️  Warning: assets/icon.png not found. Skipping icon generation."
fi

# Info.plist as App Store validation wants it
echo "🔧 Fixing Info.plist for App Store Validation..."
sed -i '' '/^$/d' "$PLIST_PATH"
plutil -replace CFBundleIdentifier -string "$BUNDLE_ID" "$PLIST_PATH"
plutil -replace CFBundleDisplayName -string "Quill & Ink" "$PLIST_PATH"

BUILD_NUMBER_FILE="build_number.txt"
if [ ! -f "$BUILD_NUMBER_FILE" ]; then
    echo "2" >"$BUILD_NUMBER_FILE"
fi
BUILD_NUMBER=$(cat "$BUILD_NUMBER_FILE")
BUILD_NUMBER=$((BUILD_NUMBER + 1))
echo "$BUILD_NUMBER" >"$BUILD_NUMBER_FILE"
echo "   Incrementing Build Number to: $BUILD_NUMBER"

plutil -replace CFBundleVersion -string "$BUILD_NUMBER" "$PLIST_PATH"
plutil -replace CFBundleShortVersionString -string "1.2" "$PLIST_PATH"
plutil -replace MinimumOSVersion -string "14.0" "$PLIST_PATH"
plutil -replace CFBundlePackageType -string "APPL" "$PLIST_PATH"
plutil -replace CFBundleSupportedPlatforms -xml "<array><string>iPhoneOS</string></array>" "$PLIST_PATH"
plutil -replace ITSAppUsesNonExemptEncryption -bool NO "$PLIST_PATH"
plutil -remove UILaunchStoryboardName "$PLIST_PATH" || true
plutil -replace UILaunchScreen -xml "<dict><key>UIColorName</key><string>LaunchBackgroundColor</string><key>UIImageName</key><string>LaunchImage</string></dict>" "$PLIST_PATH"

SDK_VERSION=$(xcrun --sdk iphoneos --show-sdk-version)
SDK_BUILD=$(xcrun --sdk iphoneos --show-sdk-build-version)
XCODE_VERSION_RAW=$(xcodebuild -version | grep "Xcode" | awk '{print $2}')
XCODE_BUILD=$(xcodebuild -version | grep "Build version" | awk '{print $3}')
MAJOR=$(echo "$XCODE_VERSION_RAW" | awk -F. '{print $1}')
MINOR=$(echo "$XCODE_VERSION_RAW" | awk -F. '{print $2}')
DT_XCODE="${MAJOR}${MINOR}0"
echo "   Detected Xcode: $XCODE_VERSION_RAW ($XCODE_BUILD) -> DTXcode: $DT_XCODE"
echo "   Detected SDK: iOS $SDK_VERSION ($SDK_BUILD)"

plutil -replace DTPlatformName -string "iphoneos" "$PLIST_PATH"
plutil -replace DTPlatformVersion -string "$SDK_VERSION" "$PLIST_PATH"
plutil -replace DTSDKName -string "iphoneos$SDK_VERSION" "$PLIST_PATH"
plutil -replace DTSDKBuild -string "$SDK_BUILD" "$PLIST_PATH"
plutil -replace DTPlatformBuild -string "$SDK_BUILD" "$PLIST_PATH"
plutil -replace DTXcode -string "$DT_XCODE" "$PLIST_PATH"
plutil -replace DTXcodeBuild -string "$XCODE_BUILD" "$PLIST_PATH"
plutil -replace DTCompiler -string "com.apple.compilers.llvm.clang.1_0" "$PLIST_PATH"

# Provisioning profile: Downloads, then the one chosen in the settings, then the project folder
GLOBAL_PROFILE="/Users/me/Library/MobileDevice/Provisioning Profiles/quill.mobileprovision"
NAMED_PROFILE=$(ls "$HOME/Downloads/Quill & Ink.mobileprovision" 2>/dev/null | head -1)
if [ -n "$NAMED_PROFILE" ] && [ -f "$NAMED_PROFILE" ]; then
    echo "📄 Using project profile from Downloads: $NAMED_PROFILE"
    cp "$NAMED_PROFILE" "$APP_PATH/embedded.mobileprovision"
elif [ -n "$GLOBAL_PROFILE" ] && [ -f "$GLOBAL_PROFILE" ]; then
    echo "📄 Using global profile: $GLOBAL_PROFILE"
    cp "$GLOBAL_PROFILE" "$APP_PATH/embedded.mobileprovision"
elif [ -f "embedded.mobileprovision" ]; then
    echo "📄 Found embedded.mobileprovision in root"
    cp "embedded.mobileprovision" "$APP_PATH/embedded.mobileprovision"
else
    PROVISION_PROFILE=$(find . -maxdepth 1 -name "*.mobileprovision" | head -n 1)
    if [ -n "$PROVISION_PROFILE" ]; then
        echo "📄 Found profile: $PROVISION_PROFILE"
        cp "$PROVISION_PROFILE" "$APP_PATH/embedded.mobileprovision"
    else
        echo "❌  ERROR: No .mobileprovision file found. Signing will fail!"
        exit 1
    fi
fi

# Stale styles left in the bundle by earlier builds
echo "🧹 Removing stale assets from app bundle..."
CSS_COUNT=$(find "$APP_PATH/assets" -name "*.css" 2>/dev/null | wc -l | tr -d ' ')
if [ "$CSS_COUNT" -gt 1 ]; then
    echo "   ⚠️  Found $CSS_COUNT CSS files - keeping only the newest"
    find "$APP_PATH/assets" -name "*.css" -print0 | xargs -0 ls -t | tail -n +2 | xargs rm -f
    echo "   ✅ Cleaned stale CSS files"
fi

# Signing
echo "✍️  Signing with identity: $IDENTITY"
echo "   Entitlements: $ENTITLEMENTS"
if [ ! -f "$ENTITLEMENTS" ]; then
    echo "❌ Entitlements file not found at $ENTITLEMENTS"
    exit 1
fi
rm -rf "$APP_PATH/_CodeSignature"
codesign --force --deep --sign "$IDENTITY" --entitlements "$ENTITLEMENTS" --timestamp "$APP_PATH"
echo "🔍 Verifying signature..."
if ! codesign --verify --deep --strict --verbose=4 "$APP_PATH" 2>&1; then
    echo "❌ Signature verification failed"
    exit 1
fi

# Package (./ keeps a name that starts with "-" from reading as an option)
echo "📦 Creating .ipa..."
rm -f "$OUTPUT_DIR/$APP_NAME.ipa"
rm -f "./$APP_NAME.ipa"
pushd "$OUTPUT_DIR" >/dev/null
zip -r "./$APP_NAME.ipa" Payload >/dev/null
popd >/dev/null
rm -rf "$OUTPUT_DIR/Payload"
echo "✅ Build Complete!"
echo "📂 IPA location: $OUTPUT_DIR/$APP_NAME.ipa"
cp "$OUTPUT_DIR/$APP_NAME.ipa" "./$APP_NAME.ipa"
echo "✅ IPA copied to project root: ./$APP_NAME.ipa"
open -R "./$APP_NAME.ipa"
