// Compiled against one library with a header of a layer it does not build
// on; the layering tests expect the compiler to refuse it.
#include QUORVEL_PROBE_HEADER
