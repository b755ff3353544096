#pragma once
// The files through which browsers find Zarn: the discovery file, the native host's manifest and
// registration, and the extension's files on disk.
#include <array>
#include <string>
#include <string_view>

#include "util/error.h"

namespace zarn {

inline constexpr std::string_view nativeHostName = "com.zarn.bridge";

// The published extension's identifier and the one fixed by the key in the written copy's manifest.
inline constexpr std::array<std::string_view, 2> extensionIDs = {
    "hkpjfcenlbgdoiamhkpjfcenlbgdoiam",
    "nmlbpecgbmejedgekmikanmlibeejpja",
};

// `bridge.json`: ZARN_BRIDGE, else "Zarn" in the local application-data folder, else in the
// cache or temporary folder.
std::string bridgeFile();
// The folder "extension" beside `bridge.json`.
std::string extensionDir();

// The host executable browsers start: the app-execution alias when packaged, else this program.
Result<std::string> hostExe();

// The host manifest for `exePath`, with two-blank indentation and its keys in a fixed order.
std::string nativeManifest(const std::string& exePath);

// On: writes "native-host.json" beside `bridge.json` and tells the browsers about it. Off: forgets
// both. Failures are silent: the extension then reports that Zarn isn't connected.
void registerNativeHost(bool on);

// Writes the embedded extension tree into `extensionDir()`, leaving files that already hold the
// right bytes untouched; the first error stops it.
Status writeExtension();
Status writeExtensionTo(const std::string& dir);
// Takes back what writeExtension wrote: our files, then our folders where they are empty; what
// else the user put there stays.
void removeExtension();
void removeExtensionFrom(const std::string& dir);

}  // namespace zarn
