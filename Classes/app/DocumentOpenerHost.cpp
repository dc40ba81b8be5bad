/*
 * Gives the abstract host interface its defaulted virtual destructor.
 */
#include "DocumentOpenerHost.h"

DocumentOpenerHost::~DocumentOpenerHost() = default;
