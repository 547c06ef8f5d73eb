/*
 * Defines the interface ids as constants converted from their text while compiling, so they hold
 * their values before any start-up code runs and a malformed text stops the build.
 */
#include "foundation/InterfaceIds.h"

constinit const CVesmarId IID_VESMAR_ASSET2 =
    MakeVesmarIdConstant("{718D9C71-4EFD-4181-B28F-806866DF0ABA}");
constinit const CVesmarId IID_VESMAR_OBJECT2 =
    MakeVesmarIdConstant("{718D9C71-4EFD-4181-B28F-806866DF0ABB}");
constinit const CVesmarId IID_VESMAR_ASSET3 =
    MakeVesmarIdConstant("{718D9C71-4EFD-4181-B28F-806866DF0ABC}");
constinit const CVesmarId IID_VESMAR_TRACK2 =
    MakeVesmarIdConstant("{718D9C71-4EFD-4181-B28F-806866DF0ABD}");
constinit const CVesmarId IID_VESMAR_CLIPEVENT2 =
    MakeVesmarIdConstant("{718D9C71-4EFD-4181-B28F-806866DF0ABE}");
