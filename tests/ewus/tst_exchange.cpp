// SPDX-License-Identifier: MIT
#include <QTest>

#include "ewus/ewusexchange.h"
#include "testrunner.h"
#include "util/errors.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

// Tests the helpers that turn an HTTP reply into service text, decode numeric character references
// in that text and join the server base with a service path.
class TestExchange final : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a reply's status, content type and body. For accepted rows, the last column
    // is the decoded text. For rejected rows, it is a fragment the error message must contain.
    void replyRules_data()
    {
        QTest::addColumn<long>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("text");
        const QByteArray xml = "text/xml;charset=UTF-8";
        QTest::newRow("200") << 200L << xml << QByteArray("<a>ż</a>") << true << u"<a>ż</a>"_s;
        QTest::newRow("202") << 202L << xml << QByteArray("x") << true << u"x"_s;
        // A 500 with an XML type is still accepted, so the caller can read the fault inside it.
        QTest::newRow("500 carries faults") << 500L << xml << QByteArray("<f/>") << true << u"<f/>"_s;
        // An empty content type is not treated as foreign and passes.
        QTest::newRow("no content type") << 200L << QByteArray() << QByteArray("x") << true << u"x"_s;
        // The UTF-8 byte order mark is removed, so the text starts with the first real character.
        QTest::newRow("BOM is dropped") << 200L << xml << QByteArray("\xEF\xBB\xBFx") << true << u"x"_s;
        // Bytes that are not valid UTF-8 are still accepted, but they yield an empty string rather
        // than an error.
        QTest::newRow("invalid UTF-8") << 200L << xml << QByteArray("a\xFF\xFE") << true << QString();
        QTest::newRow("404") << 404L << xml << QByteArray("x") << false << u"HTTP 404"_s;
        QTest::newRow("503") << 503L << xml << QByteArray("x") << false << u"HTTP 503"_s;
        QTest::newRow("302") << 302L << xml << QByteArray() << false << u"HTTP 302"_s;
        // A non-XML type is refused even with status 200.
        QTest::newRow("text/html") << 200L << QByteArray("text/html") << QByteArray("<html/>") << false
                                   << u"text/html"_s;
        // The reported type is lower-cased and cut at the semicolon, so parameters never reach the
        // message. The refusal also holds with status 500.
        QTest::newRow("TEXT/PLAIN with charset")
            << 500L << QByteArray("TEXT/PLAIN; charset=utf-8") << QByteArray("x") << false << u"text/plain"_s;
    }

    // Accepted rows compare the returned text. Rejected rows must throw Error with the fixed
    // server prefix and the row's fragment; QFAIL is reached only if no exception came.
    void replyRules()
    {
        QFETCH(long, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        QFETCH(QString, text);
        const HttpReply reply{status, contentType, body};
        if (accepted) {
            QCOMPARE(ReplyText(reply), text);
            return;
        }
        try {
            (void)ReplyText(reply);
            QFAIL("no error");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(text), qPrintable(e.message()));
            QVERIFY(e.message().startsWith(u"Serwer eWUŚ"_s));
        }
    }

    void charRefs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("decimal") << u"Brak dost&#281;pu"_s << u"Brak dostępu"_s;
        // Both the x and X hex prefixes are decoded.
        QTest::newRow("hex") << u"has&#x142;o &#X142;"_s << u"hasło ł"_s;
        // A code point above the 16-bit range comes back as a surrogate pair, built here from one
        // UCS-4 value.
        QTest::newRow("astral") << u"&#128512;"_s << QString::fromUcs4(U"\U0001F600", 1);
        // Left as written: no digits, hex prefix without digits, digits followed by a letter, a
        // sign, zero, a surrogate (0xD800), one past the last code point (0x110000) and a trailing
        // "&#".
        QTest::newRow("untouched") << u"a & b &amp; &#; &#x; &#12a; &#-5; &#0; &#55296; &#1114112; &#"_s
                                   << u"a & b &amp; &#; &#x; &#12a; &#-5; &#0; &#55296; &#1114112; &#"_s;
        // The first "&#" has no digits and stays, then scanning resumes at the next "&" and
        // decodes "&#322;".
        QTest::newRow("adjacent") << u"&#&#322;"_s << u"&#ł"_s;
    }

    void charRefs()
    {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        QCOMPARE(DecodeCharRefs(text), decoded);
    }

    // A trailing slash on the base and a leading slash on the path collapse to one, and a query in
    // the path is kept.
    void url()
    {
        QCOMPARE(EwusUrl(u"https://h:1/"_s, u"/a?wsdl"_s), u"https://h:1/a?wsdl"_s);
        QCOMPARE(EwusUrl(u"https://h"_s, u"/a"_s), u"https://h/a"_s);
    }
};

PELMORA_TEST(TestExchange)
#include "tst_exchange.moc"
