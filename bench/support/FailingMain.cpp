// The main of a benchmark program without a table of its own: it ends
// non-zero when a run failed.
#include "bench/support/FailureReporter.h"

int main(int argc, char** argv) {
    return RunBenchmarksFailingOnErrors(argc, argv);
}
