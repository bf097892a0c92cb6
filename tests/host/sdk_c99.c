/* The host SDK header as strict C99 sees it: built with -std=c99 -pedantic-errors into
 * the C host's tests, so a header that stops being C99 stops the build. */
#include "vortelle/hdx_sdk.h"

int hdxSdkSlotCount(void) { return HDX_SLOT_COUNT; }
