#pragma once
// The loopback HTTP server: the guard, the root page with its launch token, the API frame.
#include <memory>
#include <string>

#include "api/server.h"
#include "util/error.h"

namespace zarn {

class WebServer {
public:
    explicit WebServer(server& s);
    ~WebServer();
    // Listens on 127.0.0.1 with a port the system picks; gives the port.
    Result<int> listen();
    // Serves on its own thread until stop.
    void start();
    // Closes the listener; open connections end with their requests.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "http://" + host + "/?t=" + a new one-time launch token (under `mu`).
std::string newLaunchURL(server& s);

// The page's opening tag with the attributes that the settings give.
std::string openingTag(const settings& st);

// The embedded page and icons.
extern const std::string_view uiHTML;
extern const std::string_view faviconICO;
extern const std::string_view icon192;

}  // namespace zarn
