#pragma once

#include "persistence/DataNotificationRecord.h"

#include <vector>

// The changed objects a post notification names, in the order the server sent
// them; what a download fetches.
using DataNotificationList = std::vector<CDataNotificationRecord>;
