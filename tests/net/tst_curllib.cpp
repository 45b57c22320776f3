// SPDX-License-Identifier: MIT
#include <QTest>

#include "net/curleasy.h"
#include "net/curllib.h"
#include "net/neterror.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

QString loadError(const char *fileName)
{
    try {
        (void)loadCurlLib(fileName);
    } catch (const NetError &e) {
        return e.message();
    }
    return {};
}

size_t ignoreBody(char *, size_t size, size_t count, void *)
{
    return size * count;
}

} // namespace

class TestCurlLib final : public QObject
{
    Q_OBJECT

private slots:
    void missingLibraryIsAReadableError()
    {
        const QString error = loadError("libpelmora-no-such-curl.so.4");
        QVERIFY2(error.startsWith(u"Nie można załadować biblioteki sieciowej libpelmora-no-such-curl.so.4"_s),
                 qPrintable(error));
    }

    void libraryWithoutCurlIsRefused()
    {
        const QString error = loadError("libz.so.1");
        QVERIFY2(error.contains(u"libz.so.1 nie ma funkcji curl_global_init"_s), qPrintable(error));
    }

    // Each value is handed to curl as the type its option's number range says; a value of the
    // wrong kind would be misread, so it must be refused before it reaches curl.
    void valueOfTheWrongKindIsRefused()
    {
        CurlEasy easy;
        const auto refused = [&easy](auto option, auto value) {
            try {
                easy.set(option, value);
            } catch (const NetError &e) {
                return e.message().contains(u"wymaga innego typu"_s);
            }
            return false;
        };
        QVERIFY(refused(CURLOPT_URL, 1L));
        QVERIFY(refused(CURLOPT_TIMEOUT_MS, "1000"));
        QVERIFY(refused(CURLOPT_WRITEFUNCTION, static_cast<void *>(nullptr)));
        QVERIFY(refused(CURLOPT_WRITEDATA, &ignoreBody));
        QVERIFY(refused(CURLOPT_INFILESIZE_LARGE, "12"));
        QVERIFY(refused(CURLOPT_MAXREDIRS, &ignoreBody));

        // Narrower whole numbers are widened to the option's type.
        easy.set(CURLOPT_TIMEOUT_MS, 1000);
        easy.set(CURLOPT_INFILESIZE_LARGE, 12);
        easy.set(CURLOPT_USE_SSL, CURLUSESSL_NONE);
        easy.set(CURLOPT_WRITEFUNCTION, &ignoreBody);
        easy.set(CURLOPT_URL, "https://127.0.0.1/");
    }
};

PELMORA_TEST(TestCurlLib)
#include "tst_curllib.moc"
