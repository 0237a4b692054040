#include "zeph/rt/entry.hpp"
int zeph_main() { return 0; }
