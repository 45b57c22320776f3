// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes as a finalizer job file. The job is read, its paths are put
// under a folder and checked against it, and it is written and read back; nothing is executed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>

#include "update/finalexedata.h"

namespace {

QString g_file;
QString g_back;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QString base = QStringLiteral("/dev/shm/pelmora-fuzz-job-%1").arg(QCoreApplication::applicationPid());
    g_file = base + QStringLiteral(".xml");
    g_back = base + QStringLiteral("-back.xml");
    // Seeds for the corpus: a job of every kind of item, as the updater writes it.
    if (const QByteArray seed = qgetenv("PELMORA_FUZZ_WRITE_SEED"); !seed.isEmpty()) {
        using Job = pelmora::TQXUpdateFinalEXE_Data;
        Job job;
        job.Add(std::make_unique<Job::TItem_DelFile>(QStringLiteral("stary.dll")));
        job.Add(std::make_unique<Job::TItem_CopyFile>(QStringLiteral("nowy/pelmora"), QStringLiteral("pelmora"), true));
        job.Add(std::make_unique<Job::TItem_CopyFile>(QStringLiteral("a b/ł.txt"), QStringLiteral("../x"), false));
        job.Add(std::make_unique<Job::TItem_ShellExecute>(QStringLiteral("open"), QStringLiteral("pelmora"),
                                                          QStringLiteral("-WEB \"a b\""), 1));
        job.ZapiszDoPliku(QString::fromLocal8Bit(seed));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    {
        QFile f(g_file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            __builtin_trap();
    }
    pelmora::TQXUpdateFinalEXE_Data job;
    job.CzytajZPliku(g_file);
    const QString folder = QStringLiteral("/opt/pelmora-fuzz");
    job.DodajKatalogDoSciezek(folder);
    for (int i = 0; i < job.Count(); ++i)
        for (const QString &p : job.Item(i)->Sciezki())
            (void)pelmora::SciezkaWFolderze(folder, p);
    job.ZapiszDoPliku(g_back);
    pelmora::TQXUpdateFinalEXE_Data back;
    back.CzytajZPliku(g_back);
    if (back.Count() != job.Count())
        __builtin_trap(); // a job written by us must read back whole
    return 0;
}
