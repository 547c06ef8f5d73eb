#pragma once

#include "control/sessions/NodeType.h"
#include "foundation/Id.h"
#include "persistence/Dynamic.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

// One attribute of a view element: name and value, in document order.
using NodeAttribute = std::pair<std::string, std::string>;
using NodeAttributes = std::vector<NodeAttribute>;

// A node of the server's file view: a project folder or a session. Each
// subclass answers the getters it has data for; every other getter throws
// CVsmLogicException 0x88140121 "Unimplemented Get Property method" with the
// node's class id, so that a dialog given the wrong kind of node fails loudly.
// Runs on the user-interface thread.
class CVsmNode : public CDynamic {
public:
    CVsmNode() = default;
    ~CVsmNode() override;

    // Applies the attributes in order (unknown names skipped, a later one of
    // the same name wins), then completes the display name.
    virtual void SetProperties(const NodeAttributes& attributes) = 0;
    virtual int32_t GetNodeType() const = 0;
    virtual const std::string& GetName() const;
    virtual int32_t GetId() const;
    virtual int32_t GetSampleRate() const;
    virtual int32_t GetBitDepth() const;
    virtual int32_t GetInterleaving() const;
    virtual std::string GetApplication() const;
    virtual std::string GetCreatorName() const;
    virtual struct tm GetCreationDate() const;
    virtual struct tm GetLastModDate() const;
    virtual std::string GetNotes() const;
    virtual int64_t GetSize() const;
    virtual int64_t GetSrcMediaSize() const;
    virtual int64_t GetLossMediaSize() const;
    virtual int64_t GetStdMediaSize() const;
    virtual int64_t GetPrvMediaSize() const;
    virtual bool IsPublic() const;
    virtual std::vector<std::string> GetContributors() const;
    virtual bool CanRead() const;
    virtual bool CanWrite() const;
    virtual bool CanDelete() const;
    virtual bool CanCreate() const;
    virtual bool IsKova() const;
    virtual bool IsEmpty() const;
    virtual bool IsEncrypted() const;
    virtual void AddContributor(const std::string& name);
    virtual CId GetClassId() const = 0;

protected:
    [[noreturn]] void Unimplemented(int32_t line) const;
    // " (creator)" appended unless the creator is the logged-on user (exact).
    static void AppendCreatorSuffix(std::string& name, const std::string& creatorName);

    int32_t m_nodeType = NODE_NONE;
};

// The lower-cased name of the last logon; empty before one and after a
// log-off. The display names and the browsers' ownership checks compare
// creator names with it.
std::string LogonUserNameForNodes();
// The control services' name unless a test sets another source (null: back
// to the control services').
void SetLogonUserNameSource(std::string (*source)());
