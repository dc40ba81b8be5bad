#pragma once

#include "core/Document.h"

// A recording ("wav", "caf"): the audio screen plays and records through the
// file URL; the bytes pass through `data`.
class SoundDocument : public Document
{
public:
    using Document::Document;
};
