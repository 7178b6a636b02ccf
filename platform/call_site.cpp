/*
 * Hands back its own return address, which lies inside the calling function.
 */
#include "platform/call_site.h"

namespace quillet {

QUILLET_SERVICE const void* CallSite() { return QUILLET_CALLER; }

}  // namespace quillet
