/*
 * Turns a type name from a view into a node object. The name is mapped to a class id, the class
 * factory registered for that id builds the object, and the attributes are applied before the
 * caller receives ownership.
 */
#include "control/sessions/CreateNode.h"

#include "control/sessions/VsmProjectFolder.h"
#include "control/sessions/VsmSession.h"
#include "foundation/Factory.h"
#include "foundation/NodeClassIds.h"

#include <map>

namespace {

struct NodeFactories {
    CFactory<CVsmProjectFolder> folders{CLSID_PROJECT_FOLDER_NODE};
    CFactory<CVsmSession> sessions{CLSID_SESSION_NODE};
    std::map<std::string, CId> classIds{{"project", CLSID_PROJECT_FOLDER_NODE},
                                        {"session", CLSID_SESSION_NODE}};
};

const NodeFactories& Factories() {
    // Never destroyed: the factories stay registered until the process ends.
    static const NodeFactories* const factories = new NodeFactories;
    return *factories;
}

} // namespace

std::unique_ptr<CVsmNode> CreateNodeByTypeName(const std::string& typeName,
                                               const NodeAttributes& attributes) {
    // Fetched before CreateObjectByClassId runs, since the first call registers the factories it
    // depends on.
    const NodeFactories& factories = Factories();
    const auto found = factories.classIds.find(typeName);
    if (found == factories.classIds.end())
        return nullptr;
    std::unique_ptr<CDynamic> object(CreateObjectByClassId(found->second));
    auto* node = dynamic_cast<CVsmNode*>(object.get());
    if (!node)
        return nullptr;
    // Ownership moves only after the cast succeeded; on a failed cast, object still deletes what
    // was built.
    object.release();
    std::unique_ptr<CVsmNode> result(node);
    result->SetProperties(attributes);
    return result;
}
