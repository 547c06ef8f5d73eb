// The entry functions hosts call, through the shared library itself.
#include "apps/VesmarAPI.h"
#include "services/VsmServices.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every test makes its first create with this id; a later create that passes another id shows
// whether the services keep this one.
const CVesmarId kVendor(0xFEED, 0, 0, 1);

// The cast is unchecked, so the pointer must come from a create that returned a CVsmServices.
std::string VersionOf(IVsmServices* services) {
    return static_cast<CVsmServices*>(services)->GetVersionString();
}

// Only the address counts: the test registers the object and compares the pointer, so the
// callbacks do nothing.
class NullFades : public IVsmDataNotifications2 {
public:
    void OnCreateFade(const CVesmarId&, const CVesmarId&) override {}
    void OnUpdateFade(const CVesmarId&, const CVesmarId&) override {}
    void OnDeleteFade(const CVesmarId&, const CVesmarId&) override {}
    void OnCreateCrossFade(const CVesmarId&, const CVesmarId&) override {}
    void OnUpdateCrossFade(const CVesmarId&, const CVesmarId&) override {}
    void OnDeleteCrossFade(const CVesmarId&, const CVesmarId&) override {}
};

void ExpectNoServices() {
    EXPECT_EQ(GetVsmServices(), nullptr);
    EXPECT_EQ(GetVsmServices2(), nullptr);
    EXPECT_EQ(GetVsmServices3(), nullptr);
    EXPECT_EQ(GetVsmServices4(), nullptr);
    EXPECT_EQ(GetVsmServices5(), nullptr);
    EXPECT_EQ(GetYoMamasServices(), nullptr);
}

} // namespace

TEST(LibraryEntry, TheGettersFollowTheServicesLife) {
    // The services belong to the whole process, so this holds only if tests run earlier deleted
    // theirs.
    ExpectNoServices();
    // With no services standing, neither this call nor the delete has anything to act on; both
    // must simply return.
    SetVsmDataNotification2Handler(nullptr);
    DeleteVsmServices();

    IVsmServices* services = CreateVsmServices(kVendor, "1.0", nullptr, nullptr);
    ASSERT_NE(services, nullptr);
    auto* facade = static_cast<CVsmServices*>(services);
    EXPECT_EQ(GetVsmServices(), services);
    EXPECT_EQ(GetVsmServices4(), GetVsmServices4());
    // An interface base may lie at its own offset inside the facade, so the expected pointer is
    // the converted one, not the facade's bare address.
    EXPECT_EQ(GetVsmServices2(), static_cast<IVsmServices2*>(facade));
    EXPECT_EQ(GetVsmServices3(), static_cast<IVsmServices3*>(facade));
    EXPECT_EQ(GetVsmServices4(), static_cast<IVsmServices4*>(facade));
    EXPECT_EQ(GetVsmServices5(), static_cast<IVsmServices5*>(facade));
    EXPECT_EQ(GetYoMamasServices(), static_cast<IYoMamasServices*>(facade));
    EXPECT_EQ(facade->GetVendorProductId(), kVendor);

    // The handler lives on the test's stack, so it is unregistered before it goes out of scope.
    NullFades fades;
    SetVsmDataNotification2Handler(&fades);
    EXPECT_EQ(facade->GetDataNotifications2(), &fades);
    SetVsmDataNotification2Handler(nullptr);
    EXPECT_EQ(facade->GetDataNotifications2(), nullptr);

    DeleteVsmServices();
    ExpectNoServices();
    DeleteVsmServices();

    IVsmServices* again = CreateVsmServices(kVendor, "2.0", nullptr, nullptr);
    ASSERT_NE(again, nullptr);
    // Seven characters are "3PA", "2.0" and the carriage return, which proves that the vendor
    // version ends there.
    EXPECT_EQ(VersionOf(again).substr(0, 7), "3PA2.0\r");
    DeleteVsmServices();
}

TEST(LibraryEntry, VersionTextsOfTheFourOverloads) {
    const std::string product = "2.7.511.0";
    const std::string fourLines =
        "3PA1.5 beta\r\nSDK2.7.511.0\r\nAPI" + product + "\r\nVQS" + product;
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain pointer; the number of null arguments in
        // each picks the overload.
        IVsmServices* (*create)(const char*);
        // Null is a case of its own and expects the same text as an empty version: "3PA" with
        // nothing after it.
        const char* vendorVersion;
        std::string expected;
    };
    const Case cases[] = {
        {"one interface",
         [](const char* v) { return CreateVsmServices(kVendor, v, nullptr, nullptr); }, "1.5 beta",
         fourLines},
        {"two interfaces",
         [](const char* v) { return CreateVsmServices(kVendor, v, nullptr, nullptr, nullptr); },
         "1.5 beta", fourLines},
        {"three interfaces",
         [](const char* v) {
             return CreateVsmServices(kVendor, v, nullptr, nullptr, nullptr, nullptr);
         },
         "1.5 beta", fourLines},
        {"four interfaces",
         [](const char* v) {
             // Five nulls pick the overload whose text stops after the API line, with no VQS line
             // and no closing line break.
             return CreateVsmServices(kVendor, v, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         "1.5 beta", "3PA1.5 beta\r\nSDK2.7.511.0\r\nAPI" + product},
        {"empty vendor version",
         [](const char* v) { return CreateVsmServices(kVendor, v, nullptr, nullptr); }, "",
         "3PA\r\nSDK2.7.511.0\r\nAPI" + product + "\r\nVQS" + product},
        {"no vendor version",
         [](const char* v) { return CreateVsmServices(kVendor, v, nullptr, nullptr); }, nullptr,
         "3PA\r\nSDK2.7.511.0\r\nAPI" + product + "\r\nVQS" + product},
    };
    for (const Case& c : cases) {
        IVsmServices* services = c.create(c.vendorVersion);
        ASSERT_NE(services, nullptr) << c.what;
        EXPECT_EQ(VersionOf(services), c.expected) << c.what;
        // Without this delete the next create would return the standing services, and their old
        // text would be compared.
        DeleteVsmServices();
    }
}

TEST(LibraryEntry, ASecondCreateReturnsTheServicesUnchanged) {
    IVsmServices* first = CreateVsmServices(kVendor, "first", nullptr, nullptr);
    // Id, version and overload all differ from the first call, so anything taken over would show
    // below.
    IVsmServices* second =
        CreateVsmServices(CVesmarId(1, 2, 3, 4), "second", nullptr, nullptr, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(VersionOf(first).substr(0, 9), "3PAfirst\r");
    EXPECT_EQ(static_cast<CVsmServices*>(first)->GetVendorProductId(), kVendor);
    // One delete ends the services although create was called twice: creates are not counted.
    DeleteVsmServices();
    EXPECT_EQ(GetVsmServices(), nullptr);
}
