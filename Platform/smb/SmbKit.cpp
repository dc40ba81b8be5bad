#include "SmbKit.h"

namespace platform {

SmbKit::~SmbKit() = default;

} // namespace platform
