// libtagvet.so is tagvet_core linked whole; the exported AI_ functions are
// defined in tables.cpp and analyse.cpp, and src/tagvet.map keeps every other
// symbol inside the library.
#include "tagvet.h"
