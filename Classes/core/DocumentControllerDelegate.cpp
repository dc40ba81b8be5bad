/*
 * Defines the delegate's virtual destructor out of line.
 */
#include "DocumentControllerDelegate.h"

DocumentControllerDelegate::~DocumentControllerDelegate() = default;
