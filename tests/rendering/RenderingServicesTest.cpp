/*
 * Checks the lifetime of the shared rendering services over an empty plug-in folder: repeated
 * creation returns one object, plug-in lookups find nothing, and deletion resets the global
 * pointer to null.
 */
#include "tests/rendering/PlugInFolder.h"

#include "foundation/ErrorCodes.h"
#include "rendering/IRndrServices.h"

#include <gtest/gtest.h>

namespace {

TEST(RenderingServices, MadeOnceEvenWithoutPlugInsAndGoneAfterDelete) {
    PlugInFolder empty;
    IRndrServices* services = CreateRndrServices({empty.Path()});
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(CreateRndrServices({empty.Path()}), services);
    EXPECT_EQ(GetRndrServices(), services);

    std::vector<PlugInDescriptor> plugIns;
    // A named local, because the class filter is passed by address.
    const int32_t standard = ASSET_STANDARD_REND_CLASS;
    EXPECT_EQ(services->EnumeratePlugIns(&plugIns, &standard, nullptr), 0);
    EXPECT_TRUE(plugIns.empty());

    // A block of a plug-in that is not there starts no task.
    RenderParameters* params = NewRenderParameters(72);
    params->kind = CId(1, 2, 3, 4);
    StRndrTaskRecord record{params, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    CId taskId(0, 0, 0, 0);
    EXPECT_EQ(services->StartTask(&record, &taskId, RNDR_TASK_COMPRESS), VSM_E_PLUGIN_NOT_FOUND);
    // A failed start must leave the caller's id at its initial zeros.
    EXPECT_EQ(taskId, CId(0, 0, 0, 0));
    DeleteRenderParameters(params);

    // The services are global, so without this they would outlive the test and its folder.
    DeleteRndrServices();
    EXPECT_EQ(GetRndrServices(), nullptr);
    DeleteRndrServices(); // nothing left to delete
}

} // namespace
