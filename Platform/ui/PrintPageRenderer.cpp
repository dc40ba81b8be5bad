/*
 * Only the out-of-line virtual destructor is defined here.
 */
#include "PrintPageRenderer.h"

namespace platform {

PrintPageRenderer::~PrintPageRenderer() = default;

} // namespace platform
