// The XML tree: what a file holds survives a read and a write (attribute order, CDATA with
// "]]>", comments, prefixed names), what XML forbids never reaches a file, damaged text keeps
// what preceded the damage, and a failed save leaves the old file.

#include "platform/XmlTree.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <QString>

#include <sys/stat.h>

namespace {

// ` a0="" a1="" ...`, `count` of them.
QByteArray Attributes(int count) {
  QByteArray text;
  // Each name carries its own index, so no two attributes repeat; the tests use this at exactly
  // kMaxXmlAttributes and one past it, and a count of zero gives an empty array.
  for (int i = 0; i < count; ++i) text += " a" + QByteArray::number(i) + "=\"\"";
  return text;
}

// Parses the text into a fresh document and writes that document back out, so the returned bytes
// always begin with the writer's own UTF-8 declaration.
QByteArray RoundTrip(const QByteArray& text) {
  TXmlDocument document;
  TXmlReadResult read = ParseXml(text, document);
  // EXPECT rather than ASSERT because ASSERT_* only works in functions returning void; a failed
  // parse records the reader's message, and the write still runs on whatever the document kept.
  EXPECT_TRUE(read.Ok) << read.Error.toStdString();
  return WriteXml(document);
}

TEST(XmlTreeTest, ReadAndWrittenTextKeepsWhatTheFileHeld) {
  struct Case {
    const char* name;
    QByteArray in;
    QByteArray out;  // the written document after the declaration line
  };
  // The expected outputs show the writer's layout: two spaces per level, one child per line, and
  // an element holding only text or CDATA kept on a single line.
  const Case cases[] = {
      {"attributes in file order", "<a><hotSpot x=\"19\" y=\"16\" xunits=\"pixels\" yunits=\"pixels\"/></a>",
       "<a>\n  <hotSpot x=\"19\" y=\"16\" xunits=\"pixels\" yunits=\"pixels\"/>\n</a>\n"},
      {"CDATA holding the end mark", "<d><![CDATA[a]]]]><![CDATA[>b]]></d>", "<d><![CDATA[a]]]]><![CDATA[>b]]></d>\n"},
      {"text escaped", "<n>a &amp; b &lt;c&gt;</n>", "<n>a &amp; b &lt;c&gt;</n>\n"},
      {"layout between elements replaced, blank leaf text kept", "<a>\n   <b> </b>\n\t<c/>\n</a>",
       "<a>\n  <b> </b>\n  <c/>\n</a>\n"},
      {"comments and prefixed names with their namespaces",
       "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"urn:gx\"><!-- note --><gx:Tour/></kml>",
       "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"urn:gx\">\n  <!-- note -->\n  <gx:Tour/>\n</kml>\n"},
      {"Cyrillic text", "<name>Гараж №1</name>", "<name>Гараж №1</name>\n"},
      {"declared code page", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><name>\xc3\xe0\xf0\xe0\xe6</name>",
       "<name>Гараж</name>\n"},
      {"UTF-16 after its mark", QByteArray("\xff\xfe<\0n\0>\0\x16\x04<\0/\0n\0>\0", 18), "<n>Ж</n>\n"},
      {"attributes up to the bound", "<r><a" + Attributes(kMaxXmlAttributes) + "/></r>",
       "<r>\n  <a" + Attributes(kMaxXmlAttributes) + "/>\n</r>\n"},
      {"document type naming the root and an identifier",
       "<!DOCTYPE kml PUBLIC \"-//x//kml\" \"http://x.example/kml.dtd\"><kml><a/></kml>", "<kml>\n  <a/>\n</kml>\n"},
      {"document type whose subset holds a comment and no declaration",
       "<!DOCTYPE kml [ <!-- none --> ]><kml>&amp;</kml>", "<!-- none -->\n<kml>&amp;</kml>\n"},
  };
  for (const Case& c : cases) {
    QByteArray written = RoundTrip(c.in);
    EXPECT_TRUE(written.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")) << c.name;
    // Dropping everything up to the first newline removes exactly the declaration line checked
    // above, which is why each `out` starts at the root, or at a comment placed before it.
    EXPECT_EQ(written.mid(written.indexOf('\n') + 1).toStdString(), c.out.toStdString()) << c.name;
    // What was written reads back to the same text.
    EXPECT_EQ(RoundTrip(written).toStdString(), written.toStdString()) << c.name;
  }
}

TEST(XmlTreeTest, ForbiddenCharactersNeverReachTheFile) {
  // Form feed and U+0001 are control characters XML 1.0 does not allow, while tab is allowed; the
  // same string goes into a text element, a CDATA section and an attribute so that each writing
  // path is checked.
  const QString formFeed = QStringLiteral(
      "a\fb\x01"
      "c\tc");
  TXmlDocument document;
  TXmlNode& root = document.SetRoot(QStringLiteral("kml"));
  root.AppendTextElement(QStringLiteral("t"), formFeed);
  // The CDATA also gets the end mark, U+FFFE and a lone high surrogate; the expected text below
  // keeps "]]>" and none of the last two.
  root.AppendElement(QStringLiteral("d")).AppendCData(formFeed + QStringLiteral("]]>") + QChar(0xFFFE) + QChar(0xD800));
  root.AppendElement(QStringLiteral("e")).SetAttribute(QStringLiteral("v"), formFeed);

  TXmlDocument back;
  // The reader must accept whatever the writer produced; the values below then show which
  // characters were dropped and which kept.
  TXmlReadResult read = ParseXml(WriteXml(document), back);
  ASSERT_TRUE(read.Ok) << read.Error.toStdString();
  const TXmlNode* kml = back.Root();
  EXPECT_EQ(kml->FirstChildElement(QStringLiteral("t"))->TextContent(), QStringLiteral("abc\tc"));
  EXPECT_EQ(kml->FirstChildElement(QStringLiteral("d"))->TextContent(), QStringLiteral("abc\tc]]>"));
  EXPECT_EQ(kml->FirstChildElement(QStringLiteral("e"))->Attribute(QStringLiteral("v")), QStringLiteral("abc\tc"));
  // A character outside the basic plane is no forbidden one.
  EXPECT_EQ(XmlSafeText(QString::fromUtf8("x\xF0\x9F\x9A\x97y")), QString::fromUtf8("x\xF0\x9F\x9A\x97y"));
}

TEST(XmlTreeTest, DamagedTextKeepsWhatPrecededTheDamage) {
  struct Case {
    const char* name;
    QByteArray text;
    const char* keptRoot;  // nullptr: nothing kept
    int keptChildren;
  };
  // kMaxXmlDepth + 1 opening tags and no end tags; the expected root "a" with one child means the
  // elements read before the limit stay in the document.
  const QByteArray deep = QByteArray("<a>").repeated(kMaxXmlDepth + 1);
  // Only b has one attribute over the bound; the expected single child means a, read before it, is
  // kept and b and c are not.
  const QByteArray crowded = "<kml><a/><b" + Attributes(kMaxXmlAttributes + 1) + "/><c/></kml>";
  // The same excess, reached through defaults an ATTLIST declaration would add to b, is expected
  // to leave no root at all.
  const QByteArray crowdedType =
      "<!DOCTYPE kml [<!ATTLIST b" + QByteArray(" x CDATA \"1\"").repeated(kMaxXmlAttributes + 1) + ">]><kml><b/></kml>";
  // A few hundred bytes that the reader would expand into megabytes: an entity named again and
  // again, in a text and in default attributes that every placemark would take.
  const QByteArray entity = "<!ENTITY e \"" + QByteArray(4000, 'x') + "\">";
  // 200 references to a 4000-byte entity would expand to 800000 bytes of text.
  const QByteArray entityText =
      "<!DOCTYPE kml [" + entity + "]><kml><name>" + QByteArray("&e;").repeated(200) + "</name></kml>";
  // Each placemark would take two defaults of 100 references each, 2 × 100 × 4000 = 800000 bytes,
  // so four placemarks would make 3200000.
  const QByteArray entityDefaults = "<!DOCTYPE kml [" + entity + "<!ATTLIST Placemark a CDATA \"" +
                                    QByteArray("&e;").repeated(100) + "\" b CDATA \"" +
                                    QByteArray("&e;").repeated(100) + "\">]><kml>" +
                                    QByteArray("<Placemark/>").repeated(4) + "</kml>";
  // Together with the root, the expected kMaxXmlNodes - 1 children come to kMaxXmlNodes elements
  // kept, one fewer than the text holds.
  const QByteArray huge = "<kml>" + QByteArray("<a/>").repeated(kMaxXmlNodes) + "</kml>";
  // An element declaration, a parameter entity or even one default attribute is expected to keep
  // nothing, whereas a document type holding only an identifier or a comment reads in the first
  // test.
  const Case cases[] = {
      {"cut in the middle", "<kml><Document><name>x</name><Folder><name>1</na", "kml", 1},
      {"unclosed root", "<kml><a/><b/>", "kml", 2},
      {"not XML", "this is no XML at all", nullptr, 0},
      {"empty", "", nullptr, 0},
      {"mismatched end tag", "<kml><a></b></kml>", "kml", 1},
      {"nested deeper than read", deep, "a", 1},
      {"byte that is no UTF-8", "<kml><a/><b>x\xff</b><c/></kml>", "kml", 2},
      {"UTF-8 form of a surrogate", "<kml><a/><b>\xed\xa0\x80</b></kml>", "kml", 2},
      {"byte outside the declared encoding",
       "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><kml><a/><b>x\xff</b><c/></kml>", "kml", 2},
      {"encoding that is not known", "<?xml version=\"1.0\" encoding=\"x-none\"?><kml/>", nullptr, 0},
      {"element with too many attributes", crowded, "kml", 1},
      {"document type giving too many default attributes", crowdedType, nullptr, 0},
      {"document type giving one default attribute", "<!DOCTYPE kml [<!ATTLIST a x CDATA \"1\">]><kml><a/></kml>",
       nullptr, 0},
      {"entity expanding in a text", entityText, nullptr, 0},
      {"entity expanding in default attributes", entityDefaults, nullptr, 0},
      {"element declaration", "<!DOCTYPE kml [<!ELEMENT kml ANY>]><kml/>", nullptr, 0},
      {"parameter entity", "<!DOCTYPE kml [%p;]><kml/>", nullptr, 0},
      {"more elements than read", huge, "kml", kMaxXmlNodes - 1},
  };
  for (const Case& c : cases) {
    TXmlDocument document;
    TXmlReadResult read = ParseXml(c.text, document);
    EXPECT_FALSE(read.Ok) << c.name;
    EXPECT_FALSE(read.Error.isEmpty()) << c.name;
    if (!c.keptRoot) {
      EXPECT_EQ(document.Root(), nullptr) << c.name;
      continue;
    }
    // ASSERT_NE returns from the whole test, so a missing root ends the remaining cases instead of
    // being dereferenced.
    ASSERT_NE(document.Root(), nullptr) << c.name;
    EXPECT_EQ(document.Root()->Name, QString::fromLatin1(c.keptRoot)) << c.name;
    EXPECT_EQ(static_cast<int>(document.Root()->ChildElements().size()), c.keptChildren) << c.name;
  }
}

TEST(XmlTreeTest, ElementEditsActOnTheFirstChildAndAppendLast) {
  TXmlDocument document;
  ASSERT_TRUE(ParseXml("<f><name>1</name><name>2</name><p a=\"1\">x<![CDATA[y]]><q>z</q></p></f>", document).Ok);
  TXmlNode& folder = *document.Root();
  EXPECT_EQ(folder.FirstChildElement(QStringLiteral("name"))->TextContent(), QStringLiteral("1"));
  EXPECT_EQ(folder.FirstChildElement(QStringLiteral("none")), nullptr);
  TXmlNode& p = *folder.FirstChildElement(QStringLiteral("p"));
  // TextContent joins the text, the CDATA and the text of the nested q in document order, giving
  // "xyz".
  EXPECT_EQ(p.TextContent(), QStringLiteral("xyz"));
  p.SetAttribute(QStringLiteral("b"), QStringLiteral("2"));
  // In the written output a stays first with its new value and b comes after it: an existing
  // attribute keeps its place, and a new one goes last.
  p.SetAttribute(QStringLiteral("a"), QStringLiteral("3"));
  // SetText replaces the text, the CDATA and the q element alike, as the written "<p a=\"3\"
  // b=\"2\">new</p>" shows.
  p.SetText(QStringLiteral("new"));
  folder.AppendTextElement(QStringLiteral("open"), QStringLiteral("1"));
  EXPECT_EQ(WriteXml(document).toStdString(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<f>\n  <name>1</name>\n  <name>2</name>\n"
            "  <p a=\"3\" b=\"2\">new</p>\n  <open>1</open>\n</f>\n");
}

TEST(XmlTreeTest, FilesAreReplacedWholeOrNotAtAll) {
  TTempFolder temp("orvex-xml");
  ASSERT_TRUE(temp.IsCreated());
  const QString path = QString::fromStdString(temp.Path() + "/a.kml");
  TXmlDocument document;
  TXmlNode& root = document.SetRoot(QStringLiteral("kml"));
  // The first file already passes 2048 bytes, so under the limit set below even a rewrite of the
  // same content could not fit.
  root.AppendTextElement(QStringLiteral("name"), QString(3000, u'x'));

  QString error;
  ASSERT_TRUE(SaveXmlFile(path, document, error)) << error.toStdString();
  TXmlDocument loaded;
  EXPECT_TRUE(LoadXmlFile(path, loaded).Ok);
  EXPECT_EQ(loaded.Root()->TextContent(), QString(3000, u'x'));

  // A full disk: the old file stays byte for byte.
  const std::string before = ReadWholeFile(path.toStdString());
  // 3000 more characters bring the document to roughly 6000 bytes, far over the 2048-byte limit,
  // so this save cannot complete.
  root.AppendTextElement(QStringLiteral("more"), QString(3000, u'y'));
  // Starts as true, so a lambda that never ran would also fail the check below.
  bool saved = true;
  WithFileSizeLimit(2048, [&] { saved = SaveXmlFile(path, document, error); });
  EXPECT_FALSE(saved);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(ReadWholeFile(path.toStdString()), before);

  // A named pipe, or a folder, is refused at once instead of waiting for a writer.
  const std::string pipe = temp.Path() + "/pipe.kml";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& odd : {pipe, temp.Path()}) {
    // `loaded` still holds the document read earlier, so the null root checks that a failed load
    // clears it.
    TXmlReadResult read = LoadXmlFile(QString::fromStdString(odd), loaded);
    EXPECT_FALSE(read.Ok) << odd;
    EXPECT_EQ(loaded.Root(), nullptr) << odd;
  }

  // A folder that is not there: an error, no file.
  const QString nowhere = QString::fromStdString(temp.Path() + "/gone/a.kml");
  // `error` still holds the text from the failed save above, so only the return value is checked
  // here.
  EXPECT_FALSE(SaveXmlFile(nowhere, document, error));
  EXPECT_FALSE(LoadXmlFile(nowhere, loaded).Ok);
  EXPECT_EQ(loaded.Root(), nullptr);
}

}  // namespace
