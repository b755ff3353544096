#pragma once
// Routes outside the JSON frame (event stream, goodbye, bridge): they see the raw request.
#include <functional>
#include <map>
#include <string>

#include <httplib.h>

#include "api/server.h"

namespace zarn {

using RawRoute = std::function<void(server&, const httplib::Request&, const std::string& body, httplib::Response&)>;

// Path to handler, for "/api/events", "/api/bye" and "/bridge" as they land.
std::map<std::string, RawRoute> rawRoutes();

// The request carries the session cookie (compared in constant time).
bool authed(server& s, const httplib::Request& req);

}  // namespace zarn
