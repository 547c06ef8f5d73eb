#pragma once

// Installs the library's two read rules into the typed properties, once: an
// edit rate stored as same-as-container reads as its container's, and a
// reference to an object that is gone (or deleted) reads as null for good.
// Runs before the first internal object exists.
void InstallPropertyReadRules();
