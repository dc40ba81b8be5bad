// Decodes arbitrary form fields the way the Wi-Fi page does. The first byte
// picks the field: the new-folder form's urlencoded body, an upload's file
// name, or the encoded name of a "!DEL!" link. The oracle: a name accepted
// is one item directly inside the folder it is meant for (never "." or "..",
// no "/" and no NUL), and an upload's name holds no "\" either.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "foundation/Paths.h"
#include "sharing/WifiPageRequest.h"

namespace Paths = platform::Paths;

namespace {

const QString kFolder = QStringLiteral("/shared/folder");

void checkChild(const QString& item)
{
    if (item.isEmpty())
        return;
    const QString name = Paths::lastComponent(item);
    if (Paths::deletingLastComponent(item) != kFolder || !Paths::isSafeChildName(name)
        || item != kFolder + u'/' + name)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 64 * 1024)
        return 0;
    const QByteArray field(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: {
        const QString name = WifiPageRequest::folderFormName(field);
        checkChild(name.isEmpty() ? QString() : Paths::join(kFolder, name));
        break;
    }
    case 1: {
        const QString name = WifiPageRequest::uploadFileName(field);
        if (name.contains(u'/'))
            std::abort();
        checkChild(name.isEmpty() ? QString() : Paths::join(kFolder, name));
        break;
    }
    default:
        checkChild(WifiPageRequest::deletionTarget(kFolder, QString::fromLatin1(field)));
        break;
    }
    return 0;
}
