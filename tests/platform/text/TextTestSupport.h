#pragma once

#include <functional>

#include <QByteArray>
#include <QColor>

#include "text/TextAttributes.h"

namespace texttest {

// Attributes with some fields set: with([](auto& a) { a.bold = true; }).
platform::TextAttributes with(const std::function<void(platform::TextAttributes&)>& set);

// A small PNG picture of one colour.
QByteArray pngBytes(int width, int height, const QColor& color = QColor(10, 200, 30));

} // namespace texttest
