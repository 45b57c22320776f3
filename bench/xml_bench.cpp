// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstring>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <QBuffer>
#include <QFile>

#include "util/ansi.h"
#include "xml/xmldocument.h"

namespace {

QByteArray fixture(const char *name)
{
    // A fixture that cannot be opened yields an empty array, which the benchmarks then parse as
    // their input.
    QFile file(QStringLiteral(PELMORA_XML_TESTDATA "/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// About 1 MB of settings-like elements with attributes, text and Polish letters.
QByteArray generatedDocument()
{
    QString text = QStringLiteral("<?xml version=\"1.0\"?>\r\n<Pliki>\r\n");
    // The size is checked on the text, in UTF-16 code units, before NaAnsi turns it into bytes.
    // For i = 5 the element reads plik5.dat, Rozmiar 185, and a Data ending 10:05:00.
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

// A check reply of about 10 MB: the patient block repeated inside the status answer.
QByteArray bigReply()
{
    QByteArray reply = fixture("check_reply.xml");
    const qsizetype from = reply.indexOf("<ns2:pacjent>");
    const qsizetype to = reply.indexOf("</ns2:pacjent>");
    if (from < 0 || to < 0)
        return reply;
    // sizeof on the literal counts its terminating zero, hence the minus one: the block runs from
    // the opening tag through the 14-character closing tag, followed by a line break and four
    // spaces.
    const QByteArray block = reply.mid(from, to + qsizetype(sizeof "</ns2:pacjent>") - 1 - from) + "\r\n    ";
    QByteArray blocks;
    blocks.reserve(10 * 1024 * 1024 + block.size());
    // Copies are added until they, together with the original reply, reach 10 MiB; they are then
    // inserted before the original block, which stays in place after them.
    while (blocks.size() + reply.size() < 10 * 1024 * 1024)
        blocks += block;
    return reply.insert(from, blocks);
}

// About 1 MB of the smallest elements, one per line: the worst case per byte.
QByteArray denseDocument()
{
    QByteArray text = "<?xml version=\"1.0\"?>\r\n<r>\r\n";
    // Each added line is 20 bytes: one empty element with an attribute and one element with text.
    while (text.size() < 1024 * 1024)
        text += "<a b=\"1\"/><c>2</c>\r\n";
    return text + "</r>\r\n";
}

const QByteArray &input(int which)
{
    // Index 4 is built only when asked for, by the memory report. The first request for any index
    // from 0 to 3 builds all four of those inputs, and any other index gets the 10 MB reply.
    if (which == 4) {
        static const QByteArray dense = denseDocument();
        return dense;
    }
    static const QByteArray check = fixture("check_reply.xml");
    static const QByteArray fault = fixture("fault_reply.xml");
    static const QByteArray big = generatedDocument();
    static const QByteArray reply10 = bigReply();
    return which == 0 ? check : which == 1 ? fault : which == 2 ? big : reply10;
}

const char *const kInputNames[] = {"check reply", "fault reply", "generated 1 MB", "10 MB reply", "dense 1 MB"};

void setLabel(benchmark::State &state, int which)
{
    const char *const *names = kInputNames;
    state.SetLabel(names[which]);
    state.SetBytesProcessed(qint64(state.iterations()) * input(which).size());
}

// Loads the bytes as a file would be read (encoding detected).
bool load(pelmora::TqxXML &xml, QByteArray &bytes)
{
    // QBuffer wraps the bytes without copying them, which is why load needs a non-const array;
    // ourParse copies the shared input into a local for this reason.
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
        // The load result is not checked; each iteration times the parse plus SaveToStream into a
        // fresh in-memory buffer.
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

// Peak memory of one load, in a child process of its own so that no earlier allocation
// is reused: the peak resident set (VmHWM, reset through clear_refs) above the resident
// set just before the load, with the input already in memory. Also what stays resident
// while the tree is held. Both per byte of input.
long statusKb(const char *field)
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        // The colon test after the name keeps a field from matching a longer name that starts the
        // same way. The value is in kB, and -1 when the file or the field is missing.
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            value = std::atol(line + length + 1);
            break;
        }
    }
    std::fclose(status);
    return value;
}

void resetPeak()
{
    if (FILE *refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

struct MemoryFigures
{
    // -1 marks figures that were not measured: the pipe could not be made, or the child sent
    // nothing back.
    double peakPerByte = -1;
    double heldPerByte = -1;
};

template <typename Load> MemoryFigures measureInChild(int which, Load load)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        QByteArray bytes = input(which);
        // detach gives the child its own copy, and malloc_trim hands freed heap back to the
        // system, so the baseline taken next holds the input but little else.
        bytes.detach();
        malloc_trim(0);
        resetPeak();
        const long before = statusKb("VmRSS");
        {
            // The loaded object is kept alive in held until both readings are taken and written to
            // the pipe.
            auto held = load(bytes);
            const long peak = statusKb("VmHWM");
            const long resident = statusKb("VmRSS");
            benchmark::DoNotOptimize(held);
            // Kilobyte differences are scaled to bytes per input byte: a peak 10240 kB above the
            // baseline for a 1 MiB input gives 10240 * 1024 / 1048576 = 10.0.
            MemoryFigures figures{double(peak - before) * 1024 / double(bytes.size()),
                                  double(resident - before) * 1024 / double(bytes.size())};
            if (write(fds[1], &figures, sizeof figures) != sizeof figures)
                _exit(1);
        }
        // _exit ends the child without running static destructors or flushing stdio buffers
        // inherited from the parent.
        _exit(0);
    }
    close(fds[1]);
    MemoryFigures figures;
    if (read(fds[0], &figures, sizeof figures) != sizeof figures)
        figures = {};
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return figures;
}

void memoryReport()
{
    std::printf("%-16s %12s %14s %14s %14s %14s\n", "input", "bytes", "ours peak/B", "ours held/B",
                "pugixml peak/B", "pugixml held/B");
    // Only the three large inputs are measured, each in two children, one per parser; each lambda
    // returns its tree so that it stays held during the readings.
    for (const int which : {2, 3, 4}) {
        const MemoryFigures ours = measureInChild(which, [](QByteArray &bytes) {
            auto xml = std::make_unique<pelmora::TqxXML>();
            load(*xml, bytes);
            return xml;
        });
        const MemoryFigures pugi = measureInChild(which, [](QByteArray &bytes) {
            auto doc = std::make_unique<pugi::xml_document>();
            doc->load_buffer(bytes.constData(), std::size_t(bytes.size()));
            return doc;
        });
        std::printf("%-16s %12lld %14.1f %14.1f %14.1f %14.1f\n", kInputNames[which],
                    static_cast<long long>(input(which).size()), ours.peakPerByte, ours.heldPerByte, pugi.peakPerByte,
                    pugi.heldPerByte);
    }
}

} // namespace

// Arguments 0 to 3 pick the check reply, fault reply, generated 1 MB and 10 MB reply; the dense
// input appears only in the memory report.
BENCHMARK(ourParse)->DenseRange(0, 3);
BENCHMARK(pugiParse)->DenseRange(0, 3);
BENCHMARK(ourParseAndWrite)->DenseRange(0, 3);

// "--memory" prints the memory figures and exits; any other arguments go to the benchmarks.
int main(int argc, char **argv)
{
    // --memory counts only as the first argument; leftover arguments that the benchmark library
    // does not recognise end the run with code 1.
    if (argc > 1 && std::strcmp(argv[1], "--memory") == 0) {
        memoryReport();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
