#include "control/sessions/VsmNode.h"

#include "control/VsmControlServices.h"
#include "foundation/VsmException.h"

#include <atomic>

namespace {

constexpr int32_t kUnimplementedProperty = static_cast<int32_t>(0x88140121u);
constexpr char kNodeSource[] = "Source\\Common\\Utilities\\CVsmNode";

std::atomic<std::string (*)()> s_logonUserNameSource{nullptr};

} // namespace

std::string LogonUserNameForNodes() {
    auto* source = s_logonUserNameSource.load();
    return source ? source() : CVsmControlServices::GetLogonUserName();
}

void SetLogonUserNameSource(std::string (*source)()) {
    s_logonUserNameSource = source;
}

CVsmNode::~CVsmNode() = default;

void CVsmNode::Unimplemented(int32_t line) const {
    throw CVsmLogicException(kUnimplementedProperty, GetClassId(), line, kNodeSource,
                             "Unimplemented Get Property method");
}

void CVsmNode::AppendCreatorSuffix(std::string& name, const std::string& creatorName) {
    if (creatorName != LogonUserNameForNodes())
        name += " (" + creatorName + ")";
}

// The line numbers are those of the declarations in VsmNode.h.
const std::string& CVsmNode::GetName() const {
    Unimplemented(31);
}
int32_t CVsmNode::GetId() const {
    Unimplemented(32);
}
int32_t CVsmNode::GetSampleRate() const {
    Unimplemented(33);
}
int32_t CVsmNode::GetBitDepth() const {
    Unimplemented(34);
}
int32_t CVsmNode::GetInterleaving() const {
    Unimplemented(35);
}
std::string CVsmNode::GetApplication() const {
    Unimplemented(36);
}
std::string CVsmNode::GetCreatorName() const {
    Unimplemented(37);
}
struct tm CVsmNode::GetCreationDate() const {
    Unimplemented(38);
}
struct tm CVsmNode::GetLastModDate() const {
    Unimplemented(39);
}
std::string CVsmNode::GetNotes() const {
    Unimplemented(40);
}
int64_t CVsmNode::GetSize() const {
    Unimplemented(41);
}
int64_t CVsmNode::GetSrcMediaSize() const {
    Unimplemented(42);
}
int64_t CVsmNode::GetLossMediaSize() const {
    Unimplemented(43);
}
int64_t CVsmNode::GetStdMediaSize() const {
    Unimplemented(44);
}
int64_t CVsmNode::GetPrvMediaSize() const {
    Unimplemented(45);
}
bool CVsmNode::IsPublic() const {
    Unimplemented(46);
}
std::vector<std::string> CVsmNode::GetContributors() const {
    Unimplemented(47);
}
bool CVsmNode::CanRead() const {
    Unimplemented(48);
}
bool CVsmNode::CanWrite() const {
    Unimplemented(49);
}
bool CVsmNode::CanDelete() const {
    Unimplemented(50);
}
bool CVsmNode::CanCreate() const {
    Unimplemented(51);
}
bool CVsmNode::IsKova() const {
    Unimplemented(52);
}
bool CVsmNode::IsEmpty() const {
    Unimplemented(53);
}
bool CVsmNode::IsEncrypted() const {
    Unimplemented(54);
}
void CVsmNode::AddContributor(const std::string&) {
    Unimplemented(55);
}
