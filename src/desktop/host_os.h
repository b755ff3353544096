#pragma once
// What the native-messaging host and the bridge's registration need from the operating system.
#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"

namespace zarn::desktop {

// This process's id.
long processID();

// The running executable's full path; empty when it cannot be found.
std::string executablePath();

// Starts `exe` with no arguments, detached from the caller (and from a browser's job on Windows);
// the new process is not waited for.
Status startDetached(const std::string& exe);

// Tells the browsers where the native host's manifest is (Windows: the HKCU keys for Edge and
// Chrome; Linux: copies in each browser's NativeMessagingHosts folder), or forgets it. Errors
// are ignored one place at a time.
void setNativeHostRegistration(const std::string& manifestPath, std::string_view manifest, bool on);

// Opens a folder in the file manager.
Status openFolder(const std::string& dir);

// Raw standard input and output: bytes read (0 at end of input, -1 on an error), and a whole write.
long stdinRead(char* buf, size_t n);
bool stdoutWrite(std::string_view bytes);

}  // namespace zarn::desktop
