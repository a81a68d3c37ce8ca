#pragma once
// The rectangle onto which normalised input coordinates are mapped and on
// which the overlay is placed. Starts as the whole virtual desktop.
#include "capture/monitor_rect.h"
#include "util/mutex_protected.h"

namespace kestova {

struct InputTarget {
  MutexProtected<TargetArea> area;
};

}  // namespace kestova
