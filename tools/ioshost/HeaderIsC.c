/* The native interface header is for C (and Objective-C) applications too: this file only has
   to compile as C99. */
#include "velmor/VelmorIosHost.h"

static void Sink(int32_t key, const char* param) {
  (void)key;
  (void)param;
}

void velmor_ios_header_is_c(void) {
  VelmorIosEventSink sink = Sink;
  VelmorIosEventKey key = VELMOR_IOS_EVENT_NETWORKCB;
  sink((int32_t)key, "");
}
