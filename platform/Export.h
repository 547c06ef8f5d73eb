#pragma once

// Every shared object builds with hidden visibility; what a deliverable offers
// to other modules carries this mark, so two copies of a singleton never meet.
#define VSM_EXPORT __attribute__((visibility("default")))
