#pragma once

// Registers the factories of the media kinds, once per process: the asset and
// rendering objects and the asset's public handle. The services facade calls
// it when it is made, beside the object model's own factories.
void RegisterMediaFactories();
