/*
 * Gives the abstract response body its virtual destructor, defined out of line.
 */
#include "net/HTTPResponse.h"

namespace platform {

HTTPResponse::~HTTPResponse() = default;

} // namespace platform
