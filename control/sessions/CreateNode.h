#pragma once

#include "control/sessions/VsmNode.h"

#include <memory>
#include <string>

// A new node for a view element: "project" makes a project folder, "session"
// a session, through the class factories (registered on the first call, for
// the life of the process); the attributes are applied to it. Null for any
// other type name.
std::unique_ptr<CVsmNode> CreateNodeByTypeName(const std::string& typeName,
                                               const NodeAttributes& attributes);
