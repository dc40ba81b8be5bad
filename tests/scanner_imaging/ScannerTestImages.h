#pragma once

#include <QImage>
#include <QSize>

#include "scanner_imaging/ScannerImaging.h"

namespace testimages {

// A white page with the given corners on a dark background with a little
// noise (seeded, so every run sees the same picture).
QImage pageInPerspective(const QSize& size, const scanner::Square& corners, unsigned seed);

} // namespace testimages
