/*
 * Builds the preview screen's frame, taking the current context's document once at construction.
 */
#include "PreviewViewController.h"

#include "Context.h"
#include "Document.h"

PreviewViewController::PreviewViewController(QObject* parent)
    : platform::ViewController(parent)
    , m_document(Context::current()->document())
{
}

PreviewViewController::~PreviewViewController() = default;
