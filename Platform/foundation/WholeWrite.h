#pragma once

#include <QByteArrayView>
#include <QString>

class QFileDevice;

namespace platform {

// Writes every byte of `data` at the file's position, or fails with the
// system's reason in *reason ("No space left on device"). QIODevice::write
// hands a full disk's first answer, a short count, back as success with no
// error, and a caller that commits after it puts a cut-off file in place.
// The file must be open for writing with nothing held in Qt's write buffer.
bool writeWhole(QFileDevice& file, QByteArrayView data, QString* reason = nullptr);

} // namespace platform
