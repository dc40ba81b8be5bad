#pragma once

// The delegate reference lives with the foundation, so that layers below the
// screens (media) use it too.
#include "foundation/DelegatePointer.h"
