// libtarnix.so itself holds no code of its own: the engine lives in
// tarnix_core, which is linked in whole. This unit anchors the target.
#include "mervo.h"
