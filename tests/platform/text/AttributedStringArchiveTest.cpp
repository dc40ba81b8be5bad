/*
 * Tests AttributedStringArchive against keyed archives: its own output must read back unchanged,
 * and archives assembled by hand with libplist stand in for those written by other archivers.
 * ForeignArchive holds the growing "$objects" table, hands out each object's index for use as a
 * UID, and finish wraps the table with "$top" and "$archiver" into a binary plist. Objects are
 * built with object, filled in, then added; their UIDs are valid only once add returns. The last
 * test feeds broken archives and accepts either an error with a description or text no longer than
 * the three characters put in.
 */
#include <gtest/gtest.h>

#include <plist/plist.h>

#include "text/AttributedStringArchive.h"

#include "TextTestSupport.h"

using namespace platform;
using namespace texttest;

namespace {

// Builds a keyed archive from an object table the way another archiver
// might; `objects[0]` is "$null" and is added here.
class ForeignArchive
{
public:
    // m_objects is created by its member initializer before this body runs, so "$null" always
    // lands at index 0.
    ForeignArchive() { plist_array_append_item(m_objects, plist_new_string("$null")); }
    ~ForeignArchive() { plist_free(m_objects); }

    // Takes ownership of the item and returns its index in the table, which is the UID other
    // objects use to refer to it.
    uint64_t add(plist_t object)
    {
        plist_array_append_item(m_objects, object);
        return plist_array_get_size(m_objects) - 1;
    }
    uint64_t string(const char* text) { return add(plist_new_string(text)); }
    // Adds a fresh class description on every call, with no sharing between objects of the same
    // class.
    uint64_t classNamed(const char* name)
    {
        plist_t object = plist_new_dict();
        plist_dict_set_item(object, "$classname", plist_new_string(name));
        plist_t classes = plist_new_array();
        plist_array_append_item(classes, plist_new_string(name));
        plist_array_append_item(classes, plist_new_string("NSObject"));
        plist_dict_set_item(object, "$classes", classes);
        return add(object);
    }
    // Returns a dictionary whose $class UID is already set but which is not yet in the table; the
    // caller fills it and then adds it.
    plist_t object(const char* className)
    {
        plist_t object = plist_new_dict();
        plist_dict_set_item(object, "$class", plist_new_uid(classNamed(className)));
        return object;
    }
    // Keys are added as separate string objects and referenced by UID, with keys and values in
    // parallel NS.keys and NS.objects arrays.
    uint64_t dictionary(const std::vector<std::pair<const char*, uint64_t>>& entries)
    {
        plist_t keys = plist_new_array();
        plist_t values = plist_new_array();
        for (const auto& [key, value] : entries) {
            plist_array_append_item(keys, plist_new_uid(string(key)));
            plist_array_append_item(values, plist_new_uid(value));
        }
        plist_t dict = object("NSDictionary");
        plist_dict_set_item(dict, "NS.keys", keys);
        plist_dict_set_item(dict, "NS.objects", values);
        return add(dict);
    }
    QByteArray finish(uint64_t root)
    {
        plist_t archive = plist_new_dict();
        plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
        plist_dict_set_item(archive, "$version", plist_new_uint(100000));
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, "root", plist_new_uid(root));
        plist_dict_set_item(archive, "$top", top);
        // The table is copied into the archive, so m_objects stays owned by this object and is
        // freed by the destructor.
        plist_dict_set_item(archive, "$objects", plist_copy(m_objects));
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(archive, &bytes, &length);
        QByteArray result(bytes, length);
        plist_to_bin_free(bytes);
        plist_free(archive);
        return result;
    }

private:
    plist_t m_objects = plist_new_array();
};

} // namespace

TEST(AttributedStringArchiveTest, RoundTripsTextAndAttributes)
{
    AttributedString text(QStringLiteral("Plain, "));
    text.append(QStringLiteral("bold Helvetica 18\n"), with([](TextAttributes& a) {
        a.fontFamily = QStringLiteral("Helvetica");
        a.fontSize = 18;
        a.bold = true;
        a.alignment = TextAlignment::Center;
    }));
    // The run mixes a character outside the BMP with an accented letter, so offsets that count
    // UTF-16 units are exercised.
    text.append(QStringLiteral("coloured \U0001F600 é"), with([](TextAttributes& a) {
        a.fontFamily = QStringLiteral("Times New Roman");
        a.fontSize = 11.5;
        a.italic = true;
        a.underline = a.strikethrough = true;
        a.foregroundColor = QColor(255, 0, 0);
        a.backgroundColor = QColor(0, 128, 255, 128);
        a.alignment = TextAlignment::Right;
    }));
    text.append(QStringLiteral(" again plain"), TextAttributes {});
    // An attachment with a null size must come back with its name and bytes intact.
    text.appendAttachment(TextAttachment {QStringLiteral("a.bin"), QByteArray("\x00\x01\x02", 3), QSizeF()});
    // Runs with equal attributes that are not adjacent share one dictionary.
    text.append(QStringLiteral(", "), TextAttributes {});

    const QByteArray data = AttributedStringArchive::archive(text);
    Error error;
    const auto back = AttributedStringArchive::unarchive(data, &error);
    ASSERT_TRUE(back) << error.description.toStdString();
    EXPECT_EQ(*back, text);

    // Empty text, text without attributes and a single run must all read back equal to what was
    // written.
    for (const AttributedString& simple : {AttributedString(), AttributedString(QStringLiteral("only text")),
             AttributedString(QStringLiteral("all left"), with([](TextAttributes& a) {
                 a.fontFamily = QStringLiteral("Courier");
                 a.fontSize = 9;
                 a.alignment = TextAlignment::Left;
             }))}) {
        const auto simpleBack = AttributedStringArchive::unarchive(AttributedStringArchive::archive(simple));
        ASSERT_TRUE(simpleBack);
        EXPECT_EQ(*simpleBack, simple);
    }
}

TEST(AttributedStringArchiveTest, ReadsTheShapesOtherArchiversWrite)
{
    ForeignArchive archive;
    plist_t string = archive.object("NSMutableString");
    plist_dict_set_item(string, "NS.string", plist_new_string("Hello world!"));
    const uint64_t stringUid = archive.add(string);

    plist_t font = archive.object("UIFont");
    // The font is known only by a PostScript-style name; the reader must derive family Helvetica
    // plus bold and italic from it.
    plist_dict_set_item(font, "UIFontName", plist_new_uid(archive.string("Helvetica-BoldOblique")));
    plist_dict_set_item(font, "UIFontPointSize", plist_new_real(24));
    const uint64_t fontUid = archive.add(font);
    plist_t red = archive.object("UIColor");
    // Colour space 2 with NSRGB "1 0 0" must read as pure red.
    plist_dict_set_item(red, "NSColorSpace", plist_new_uint(2));
    plist_dict_set_item(red, "NSRGB", plist_new_data("1 0 0\0", 6));
    const uint64_t redUid = archive.add(red);
    plist_t grey = archive.object("NSColor");
    // Colour space 3 uses NSWhite, and 0.5 must read as grey 128.
    plist_dict_set_item(grey, "NSColorSpace", plist_new_uint(3));
    plist_dict_set_item(grey, "NSWhite", plist_new_data("0.5", 3));
    const uint64_t greyUid = archive.add(grey);
    plist_t style = archive.object("NSParagraphStyle");
    // The test expects NSAlignment 2 to become TextAlignment::Right.
    plist_dict_set_item(style, "NSAlignment", plist_new_uint(2));
    const uint64_t styleUid = archive.add(style);
    const uint64_t first
        = archive.dictionary({{"NSFont", fontUid}, {"NSColor", redUid}, {"NSParagraphStyle", styleUid}});
    const uint64_t second = archive.dictionary({{"NSUnderline", archive.add(plist_new_uint(1))},
        {"NSBackgroundColor", greyUid}, {"NSParagraphStyle", styleUid}});

    plist_t list = archive.object("NSArray");
    plist_t members = plist_new_array();
    plist_array_append_item(members, plist_new_uid(first));
    plist_array_append_item(members, plist_new_uid(second));
    plist_dict_set_item(list, "NS.objects", members);
    const uint64_t listUid = archive.add(list);
    plist_t info = archive.object("NSMutableData");
    // 5 + 7 = 12, the length of "Hello world!", so offset 5 is the first character of the second
    // run.
    plist_dict_set_item(info, "NS.data", plist_new_data("\x05\x00\x07\x01", 4)); // 5 chars, then 7
    const uint64_t infoUid = archive.add(info);

    plist_t root = archive.object("NSMutableAttributedString");
    plist_dict_set_item(root, "NSString", plist_new_uid(stringUid));
    plist_dict_set_item(root, "NSAttributes", plist_new_uid(listUid));
    plist_dict_set_item(root, "NSAttributeInfo", plist_new_uid(infoUid));
    // The root is added last, after every object it refers to.
    const auto text = AttributedStringArchive::unarchive(archive.finish(archive.add(root)));
    ASSERT_TRUE(text);
    ASSERT_EQ(text->string(), QStringLiteral("Hello world!"));
    ASSERT_EQ(text->runs().size(), 2);
    const TextAttributes a = text->attributesAt(0);
    EXPECT_EQ(a.fontFamily, QStringLiteral("Helvetica"));
    EXPECT_EQ(a.fontSize, 24);
    // Bold and italic both come from the "BoldOblique" suffix of the font name.
    EXPECT_TRUE(a.bold && a.italic);
    EXPECT_EQ(a.foregroundColor, QColor(255, 0, 0));
    EXPECT_EQ(a.alignment, TextAlignment::Right);
    const TextAttributes b = text->attributesAt(5);
    EXPECT_TRUE(b.underline);
    EXPECT_EQ(b.backgroundColor, QColor(128, 128, 128));
}

TEST(AttributedStringArchiveTest, HostileArchivesGiveErrorsOrPlainText)
{
    std::vector<std::pair<const char*, QByteArray>> cases;
    {
        ForeignArchive archive; // root refers past the table
        cases.push_back({"root out of range", archive.finish(99)});
    }
    {
        ForeignArchive archive; // root refers to "$null"
        cases.push_back({"root null", archive.finish(0)});
    }
    {
        ForeignArchive archive; // the string refers to the root itself
        plist_t root = archive.object("NSAttributedString");
        // The shared class takes index 1, so the root added next gets index 2 and each of its
        // references points back at itself.
        const uint64_t rootUid = 2; // after "$null" and the class
        plist_dict_set_item(root, "NSString", plist_new_uid(rootUid));
        plist_dict_set_item(root, "NSAttributes", plist_new_uid(rootUid));
        plist_dict_set_item(root, "NSAttributeInfo", plist_new_uid(rootUid));
        cases.push_back({"cycle", archive.finish(archive.add(root))});
    }
    {
        ForeignArchive archive; // runs far longer than the text, indexes out of range, wrong types
        plist_t root = archive.object("NSAttributedString");
        plist_dict_set_item(root, "NSString", plist_new_uid(archive.string("abc")));
        plist_t list = archive.object("NSArray");
        plist_t members = plist_new_array();
        plist_array_append_item(members, plist_new_uid(999));
        plist_array_append_item(members, plist_new_uint(5));
        plist_dict_set_item(list, "NS.objects", members);
        plist_dict_set_item(root, "NSAttributes", plist_new_uid(archive.add(list)));
        plist_dict_set_item(root, "NSAttributeInfo",
            plist_new_uid(archive.add(plist_new_data("\xff\xff\xff\xff\x0f\x07\x01\x01\x80", 9))));
        cases.push_back({"bad runs", archive.finish(archive.add(root))});
    }
    // Has the binary plist magic but no valid body.
    cases.push_back({"garbage", QByteArray("bplist00garbage")});
    cases.push_back({"empty", QByteArray()});
    for (const auto& [name, data] : cases) {
        Error error;
        const auto text = AttributedStringArchive::unarchive(data, &error);
        // Each case is passed either as text no longer than the three characters of "abc" or as an
        // error with a description; a result that is neither fails.
        if (text) {
            EXPECT_LE(text->length(), 3) << name;
        } else {
            EXPECT_FALSE(error.description.isEmpty()) << name;
        }
    }
}
