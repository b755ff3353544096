// The Windows process entry: a GUI program (no console) whose UTF-16 arguments become UTF-8.
#include <windows.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "util/wide.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The C runtime split the command line by the same rules Zarn quotes its own with.
    std::vector<std::string> args;
    for (int i = 1; i < __argc; ++i) args.push_back(zarn::win32::toUtf8(__wargv[i]));
    return zarn::runApp(args);
}
