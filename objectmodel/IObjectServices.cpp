#include "objectmodel/IObjectServices.h"

IObjectServices* g_objectServices = nullptr;

void SetObjectServices(IObjectServices* services) {
    g_objectServices = services;
}
