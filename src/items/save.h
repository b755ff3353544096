#pragma once
// Writing items: create, edit and rename through one path, delete into the trash, and the trash.
#include <chrono>
#include <string>
#include <vector>

#include "api/api.h"
#include "items/item.h"

namespace zarn {

// Custom fields from a request's raw "fields" list; a value of the wrong type is a bad request.
Result<std::vector<Field>> decodeFields(const json& raw);

// Creates or replaces the item a request describes and saves the vault; the stored name. The
// browser bridge calls this with the server mutex held, as the "save" endpoint does.
Result<std::string> saveItem(server& s, const ApiReq& r);

// Whole days a trash record has left before the purge: 30 when its time cannot be read.
int daysLeft(const std::string& deletedAt, std::chrono::system_clock::time_point now);

// save, delete, trash-list, trash-restore, trash-delete, trash-empty.
std::vector<Endpoint> saveEndpoints();

}  // namespace zarn
