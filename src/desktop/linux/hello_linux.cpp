// No Windows Hello on Linux: unlocking always takes the master password.
#include "desktop/hello_os.h"

namespace zarn::desktop {

bool helloAvailable() { return false; }

Result<bool> helloVerify(const std::string&) { return fail("Windows Hello isn't available on Linux"); }

}  // namespace zarn::desktop
