// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <QBuffer>
#include <QFile>

#include "util/ansi.h"
#include "xml/xmldocument.h"

namespace {

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(PELMORA_XML_TESTDATA "/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// About 1 MB of settings-like elements with attributes, text and Polish letters.
QByteArray generatedDocument()
{
    QString text = QStringLiteral("<?xml version=\"1.0\"?>\r\n<Pliki>\r\n");
    for (int i = 0; text.size() < 1024 * 1024; ++i) {
        text += QStringLiteral("\t<Plik Nazwa=\"plik%1.dat\" Rozmiar=\"%2\" Data=\"2026-12-15T10:%3:00\">\r\n"
                               "\t\t<Opis>Zażółć gęślą jaźń &amp; numer %1</Opis>\r\n"
                               "\t\t<Wersja>1.0.%1</Wersja>\r\n\t</Plik>\r\n")
                    .arg(i)
                    .arg(i * 37)
                    .arg(i % 60, 2, 10, QLatin1Char('0'));
    }
    text += QStringLiteral("</Pliki>\r\n");
    return pelmora::NaAnsi(text);
}

const QByteArray &input(int which)
{
    static const QByteArray check = fixture("check_reply.xml");
    static const QByteArray fault = fixture("fault_reply.xml");
    static const QByteArray big = generatedDocument();
    return which == 0 ? check : which == 1 ? fault : big;
}

void setLabel(benchmark::State &state, int which)
{
    static const char *const names[] = {"check reply", "fault reply", "generated 1 MB"};
    state.SetLabel(names[which]);
    state.SetBytesProcessed(qint64(state.iterations()) * input(which).size());
}

// Loads the bytes as a file would be read (encoding detected).
bool load(pelmora::TqxXML &xml, QByteArray &bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return xml.LoadFromStream(buffer);
}

void ourParse(benchmark::State &state)
{
    const int which = int(state.range(0));
    QByteArray bytes = input(which);
    for (auto _ : state) {
        pelmora::TqxXML xml;
        benchmark::DoNotOptimize(load(xml, bytes));
    }
    setLabel(state, which);
}

void ourParseAndWrite(benchmark::State &state)
{
    const int which = int(state.range(0));
    QByteArray bytes = input(which);
    for (auto _ : state) {
        pelmora::TqxXML xml;
        load(xml, bytes);
        QByteArray out;
        QBuffer sink(&out);
        sink.open(QIODevice::WriteOnly);
        xml.SaveToStream(sink);
        benchmark::DoNotOptimize(out.size());
    }
    setLabel(state, which);
}

void pugiParse(benchmark::State &state)
{
    const int which = int(state.range(0));
    const QByteArray &bytes = input(which);
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(bytes.constData(), std::size_t(bytes.size())));
    }
    setLabel(state, which);
}

} // namespace

BENCHMARK(ourParse)->DenseRange(0, 2);
BENCHMARK(pugiParse)->DenseRange(0, 2);
BENCHMARK(ourParseAndWrite)->DenseRange(0, 2);
BENCHMARK_MAIN();
