/*
 * Checks attributed-string archives with an independent reader. Each archive is written to a
 * temporary file, and a Python script run through QProcess parses it with plistlib. The test then
 * compares the JSON the script prints with the text that was archived. When the structure is off,
 * the script exits non-zero with an assertion message on stderr, and the helper reports that
 * through gtest. The test covers a four-run text with font, colours, alignment, underline and an
 * attachment, then a one-run text and an empty text.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "support/TestEnvironment.h"
#include "text/AttributedStringArchive.h"

using namespace platform;

namespace {

// Reads a keyed archive with plistlib, checks its structure (every reference
// inside the object table, classes well formed, runs covering the string)
// and prints the string and its runs as JSON.
const char* const inspectArchive = R"PY(
import json, plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
assert d['$archiver'] == 'NSKeyedArchiver', 'archiver'
assert d['$version'] == 100000, 'version'
objs = d['$objects']
assert objs[0] == '$null', 'null object'
def walk(o):
    if isinstance(o, plistlib.UID):
        assert 0 <= o.data < len(objs), 'reference out of range'
    elif isinstance(o, dict):
        for v in o.values(): walk(v)
    elif isinstance(o, list):
        for v in o: walk(v)
for o in objs: walk(o)
walk(d['$top'])
def get(uid): return objs[uid.data]
for o in objs:
    if isinstance(o, dict) and '$class' in o:
        c = get(o['$class'])
        assert isinstance(c['$classname'], str) and isinstance(c['$classes'], list), 'class'
        assert c['$classname'] == c['$classes'][0] and c['$classes'][-1] == 'NSObject', 'class chain'
root = get(d['$top']['root'])
assert get(root['$class'])['$classname'] == 'NSAttributedString', 'root class'
string = get(root['NSString'])
units = len(string.encode('utf-16-le')) // 2
def summary(uid):
    a = get(uid)
    assert get(a['$class'])['$classname'] == 'NSDictionary', 'attribute dictionary'
    keys = [get(k) for k in a['NS.keys']]
    values = [get(v) for v in a['NS.objects']]
    out = {}
    for k, v in zip(keys, values):
        if k == 'NSFont': out[k] = [get(v['NSName']), v['NSSize']]
        elif k in ('NSColor', 'NSBackgroundColor'): out[k] = v['NSRGB'].rstrip(b'\0').decode()
        elif k == 'NSParagraphStyle': out[k] = v['NSAlignment']
        elif k == 'NSAttachment': out[k] = [get(v['NSFileName']), len(get(v['NSContents']))]
        else: out[k] = v
    return out
runs = []
if 'NSAttributeInfo' in root:
    info = get(root['NSAttributeInfo'])
    dicts = get(root['NSAttributes'])['NS.objects']
    pos, values = 0, []
    while pos < len(info):
        value, shift = 0, 0
        while True:
            b = info[pos]; pos += 1
            value |= (b & 0x7f) << shift; shift += 7
            if not b & 0x80: break
        values.append(value)
    assert len(values) % 2 == 0, 'runs are pairs'
    for length, index in zip(values[0::2], values[1::2]):
        assert index < len(dicts), 'run index'
        runs.append([length, summary(dicts[index])])
    assert sum(r[0] for r in runs) == units, 'runs cover the string'
elif 'NSAttributes' in root:
    runs.append([units, summary(root['NSAttributes'])])
print(json.dumps({'string': string, 'runs': runs}))
)PY";

// Uses EXPECT, since gtest's ASSERT macros cannot stand in a function that returns a value. When
// the script fails or times out, its output is not JSON, so the returned object is empty and the
// caller's own checks fail as well.
QJsonObject inspect(const QByteArray& archive)
{
    const QString path = testsupport::tempFolder() + QStringLiteral("/Notes.rta");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(archive);
    file.close();
    QProcess python;
    // With -c, the script's own text takes the place of a file name, so the archive path reaches
    // it as sys.argv[1].
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(inspectArchive), path});
    // Waits at most thirty seconds; on timeout waitForFinished returns false and the exit code
    // checked next means nothing.
    EXPECT_TRUE(python.waitForFinished(30000));
    // The script's stderr carries the message of the failed assertion, such as 'runs cover the
    // string', so the failure names the broken rule.
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace

TEST(ArchivePeerTest, OurArchivesAreSaneKeyedArchives)
{
    TextAttributes bold;
    bold.fontFamily = QStringLiteral("Helvetica");
    bold.fontSize = 18;
    bold.bold = true;
    bold.alignment = TextAlignment::Center;
    TextAttributes marked;
    marked.underline = true;
    marked.foregroundColor = QColor(255, 0, 0);
    marked.backgroundColor = QColor(0, 0, 255);
    // Run lengths are counted in UTF-16 units, as the script does with utf-16-le, so the emoji
    // weighs two.
    AttributedString text(QStringLiteral("Title \U0001F600\n"), bold);
    text.append(QStringLiteral("marked"), marked);
    // Default attributes give a run whose attribute dictionary is empty, checked below.
    text.append(QStringLiteral(" plain "), TextAttributes {});
    // Ten bytes of content; the script reports the attachment as its file name and content length.
    text.appendAttachment(TextAttachment {QStringLiteral("a.png"), QByteArray(10, 'x'), QSizeF()});

    const QJsonObject result = inspect(AttributedStringArchive::archive(text));
    EXPECT_EQ(result.value(QStringLiteral("string")).toString(), text.string());
    const QJsonArray runs = result.value(QStringLiteral("runs")).toArray();
    // ASSERT stops the test here, so the indexing of runs below stays in range.
    ASSERT_EQ(runs.size(), 4);
    // "Title " is 6 units, the emoji 2 and the newline 1, so 6 + 2 + 1 = 9.
    EXPECT_EQ(runs[0].toArray()[0].toInt(), 9); // the emoji counts two UTF-16 units
    const QJsonObject first = runs[0].toArray()[1].toObject();
    // The family plus bold is expected as the face name Helvetica-Bold, with the size kept as 18.
    EXPECT_EQ(first.value(QStringLiteral("NSFont")).toArray(),
        (QJsonArray {QStringLiteral("Helvetica-Bold"), 18.0}));
    // Center alignment is expected as the value 1 in the paragraph style.
    EXPECT_EQ(first.value(QStringLiteral("NSParagraphStyle")).toInt(), 1);
    const QJsonObject second = runs[1].toArray()[1].toObject();
    EXPECT_EQ(second.value(QStringLiteral("NSUnderline")).toInt(), 1);
    // Colours are expected as space-separated components from 0 to 1 with alpha last, so
    // QColor(255, 0, 0) becomes 1 0 0 1.
    EXPECT_EQ(second.value(QStringLiteral("NSColor")).toString(), QStringLiteral("1 0 0 1"));
    EXPECT_EQ(second.value(QStringLiteral("NSBackgroundColor")).toString(), QStringLiteral("0 0 1 1"));
    EXPECT_TRUE(runs[2].toArray()[1].toObject().isEmpty());
    EXPECT_EQ(runs[3].toArray()[1].toObject().value(QStringLiteral("NSAttachment")).toArray(),
        (QJsonArray {QStringLiteral("a.png"), 10}));

    // One run and no text are valid archives too.
    EXPECT_EQ(inspect(AttributedStringArchive::archive(AttributedString(QStringLiteral("x"), bold)))
                  .value(QStringLiteral("runs"))
                  .toArray()
                  .size(),
        1);
    // An empty text must still pass every structural check of the script and give back an empty
    // string.
    EXPECT_EQ(inspect(AttributedStringArchive::archive(AttributedString())).value(QStringLiteral("string")),
        QStringLiteral(""));
}
