/*
 * Keeps one process-wide uploader pointer: setShared() stores it unowned, and shared() returns it,
 * null until set.
 */
#include "CloudDocumentUploader.h"

namespace {

CloudDocumentUploader* g_shared = nullptr;

} // namespace

CloudDocumentUploader::~CloudDocumentUploader() = default;

CloudDocumentUploader* CloudDocumentUploader::shared()
{
    return g_shared;
}

void CloudDocumentUploader::setShared(CloudDocumentUploader* uploader)
{
    g_shared = uploader;
}
