/*
 * Gives two ids constant initialization, so static initializers elsewhere can read them.
 */
#include "foundation/NodeClassIds.h"

constinit const CId CLSID_PROJECT_FOLDER_NODE =
    MakeIdConstant("{DEF87970-2455-11d3-901E-00104BD0F194}");
constinit const CId CLSID_SESSION_NODE = MakeIdConstant("{DEF87971-2455-11d3-901E-00104BD0F194}");
