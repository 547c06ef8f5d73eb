/*
 * Constant initialisation makes the id readable even from other files' static initialisers.
 */
#include "objectmodel/ServicesErrorId.h"

#include "foundation/BigEndian.h"

constinit const CVesmarId SERVICES_ERROR_ID(vsm::be::FourCC("Vesm"), vsm::be::FourCC("ar S"),
                                            vsm::be::FourCC("ervi"), vsm::be::FourCC("ces "));
