// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <zlib.h>

#include "app/tool/toolcommand.h"
#include "platform/files.h"
#include "platform/programpath.h"
#include "update/manifest.h"
#include "update/plikver.h"
#include "update/qxupdate.h"
#include "update/updsign.h"
#include "util/errors.h"

using namespace Qt::StringLiterals;

namespace pelmora::tool {
namespace {

// Declared ahead so that the action functions can pass the command to usageError.
const ToolCommand &command();

// Creates missing parent folders, then writes through QSaveFile, so the target is replaced only on
// commit. A short write or a failed commit leaves the old file in place and fills problem.
bool zapisz(const QString &name, const QByteArray &data, QString &problem)
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    QSaveFile f(name);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        problem = u"cannot write \"%1\": %2"_s.arg(name, f.errorString());
        return false;
    }
    return true;
}

QByteArray spakuj(const QByteArray &data)
{
    // compressBound gives the worst-case size. compress2 at level 9 stores the real length in len,
    // and the buffer is then cut to that length.
    uLongf len = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(len), '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &len, reinterpret_cast<const Bytef *>(data.constData()),
                  uLong(data.size()), 9) != Z_OK)
        return {};
    out.truncate(qsizetype(len));
    return out;
}

// Options "--name VALUE" / "--name=VALUE" out of args; the rest stay positional.
bool opcje(const QStringList &args, const QStringList &names, QHash<QString, QString> &values, QStringList &rest,
           QString &problem)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // Arguments that do not start with "--", and a bare "--", go to rest as positional
        // arguments.
        if (!a.startsWith(u"--"_s) || a.size() == 2) {
            rest << a;
            continue;
        }
        const qsizetype eq = a.indexOf(u'=');
        // Takes the text between "--" and "=", or all of it when there is no "=": "--key=a.pem"
        // gives key with value a.pem, while "--key a.pem" takes the next argument. When an option
        // is repeated, the last value wins.
        const QString name = a.mid(2, eq < 0 ? -1 : eq - 2);
        if (!names.contains(name)) {
            problem = u"unknown option \"%1\""_s.arg(a);
            return false;
        }
        if (eq >= 0) {
            values[name] = a.mid(eq + 1);
        } else {
            // An option given as the last argument has no value and is refused.
            if (++i >= args.size()) {
                problem = u"--%1 needs a value"_s.arg(name);
                return false;
            }
            values[name] = args.at(i);
        }
    }
    return true;
}

int keygen(const QStringList &args, ToolIo &io)
{
    // Takes exactly one argument, which may not be an option. The bytes GenerujKlucz returns are
    // printed as base64.
    if (args.size() != 1 || args.first().startsWith(u"--"_s))
        return usageError(command(), io, u"keygen needs PRIVATE.pem"_s);
    try {
        io.out << QString::fromLatin1(GenerujKlucz(args.first()).toBase64()) << '\n';
    } catch (const Error &e) {
        io.err << "pelmora-tool update: " << e.message() << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

int sign(const QStringList &args, ToolIo &io)
{
    QHash<QString, QString> o;
    QStringList rest;
    QString problem;
    // When opcje succeeds but --key or the manifest is missing, problem is empty and the generic
    // form is shown.
    if (!opcje(args, {u"key"_s}, o, rest, problem) || !o.contains(u"key"_s) || rest.size() != 1)
        return usageError(command(), io, problem.isEmpty() ? u"sign needs --key PRIVATE.pem MANIFEST"_s : problem);
    try {
        QFile f(rest.first());
        if (!f.open(QIODevice::ReadOnly))
            throw Error(u"cannot read \"%1\": %2"_s.arg(rest.first(), f.errorString()));
        // The signature is written next to the manifest, as MANIFEST.sig.
        if (!zapisz(rest.first() + u".sig"_s, Podpisz(f.readAll(), o.value(u"key"_s)), problem))
            throw Error(problem);
    } catch (const Error &e) {
        io.err << "pelmora-tool update: " << e.message() << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

// A version from the file's modification time (UTC), so every new build is newer.
QString wersjaZCzasu(const QFileInfo &fi)
{
    const QDateTime t = fi.lastModified().toUTC();
    // Month and day are joined as month*100+day, so the 7th of March gives 307; 09:05 gives 905;
    // seconds stay as they are.
    return u"%1.%2.%3.%4"_s.arg(t.date().year())
        .arg(t.date().month() * 100 + t.date().day())
        .arg(t.time().hour() * 100 + t.time().minute())
        .arg(t.time().second());
}

int publish(const QStringList &args, ToolIo &io)
{
    QHash<QString, QString> o;
    QStringList rest;
    QString problem;
    if (!opcje(args, {u"program-id"_s, u"key"_s}, o, rest, problem) || !o.contains(u"key"_s) ||
        o.value(u"program-id"_s).isEmpty() || rest.size() != 2)
        return usageError(command(), io,
                          problem.isEmpty() ? u"publish needs --program-id ID --key PRIVATE.pem RELEASE OUT"_s
                                            : problem);
    const QString id = o.value(u"program-id"_s);
    // The identifier is joined into output paths (OUT/ID/...), so slashes and a leading dot are
    // refused to keep those paths inside OUT.
    if (id.contains(u'/') || id.contains(u'\\') || id.startsWith(u'.'))
        return usageError(command(), io, u"the program identifier may not hold a path"_s);
    const QString release = ZUkosnikiem(QDir(rest.at(0)).absolutePath());
    const QString out = ZUkosnikiem(QDir(rest.at(1)).absolutePath());
    try {
        if (!QFileInfo(release).isDir())
            throw Error(u"\"%1\" is not a folder"_s.arg(rest.at(0)));
        (void)KluczPublicznyZPrywatnego(o.value(u"key"_s)); // a bad key fails before anything is written
        // Versions listed in the release's "<ID>.puv" win over the file times.
        const QString puv = release + id + u".puv"_s;
        TPlikVer wersje;
        // Per-file versions from the release's .puv list; files it does not list get a time-based
        // version.
        wersje.CzytajZPliku(puv);
        TDaneUpdate m;
        m.Info.ProgramID = id;
        for (const TPF_PlikZnajdzItem &f : ZnajdzPliki(release, u"*"_s, true)) {
            // The version list itself is not published.
            if (QFileInfo(f.FullPath).absoluteFilePath() == QFileInfo(puv).absoluteFilePath())
                continue;
            // Path relative to the release folder. It serves as the file's identifier, address and
            // target path in the manifest.
            const QString rel = f.FullPath.mid(release.size());
            QFile in(f.FullPath);
            if (!in.open(QIODevice::ReadOnly))
                throw Error(u"cannot read \"%1\": %2"_s.arg(f.FullPath, in.errorString()));
            const QByteArray data = in.readAll();
            const QByteArray packed = spakuj(data);
            // The engine refuses a pack that inflates beyond 100 times its size (a guard
            // against bombs), so such a file goes out as it is.
            const bool pack = !packed.isEmpty() && packed.size() < data.size() &&
                              qint64(data.size()) <= qint64(packed.size()) * 100;
            const QByteArray published = pack ? packed : data;
            auto e = std::make_unique<TPlikUpdate>();
            e->PlikID = rel;
            e->Wersja =
                wersje.PodajWersje(rel).isEmpty() ? wersjaZCzasu(QFileInfo(f.FullPath)) : wersje.PodajWersje(rel);
            e->Adres = rel;
            e->Pack = pack;
            e->PlikPath = rel;
            // The size field is 32-bit and is clamped at INT32_MAX. The size and the hash are both
            // taken from the bytes actually published, packed or raw.
            e->DwnlSize = qint32(qMin<qint64>(published.size(), INT32_MAX));
            e->Sha256 = Sha256Hex(published);
            // Packed files get ".pack" appended under OUT/ID/, while the manifest keeps the plain
            // relative name.
            if (!zapisz(out + id + u'/' + rel + (pack ? u".pack"_s : QString()), published, problem))
                throw Error(problem);
            m.Pliki().Add(std::move(e));
        }
        const QString manifest = out + id + u".upd"_s;
        QDir().mkpath(out);
        // The manifest is saved first and read back, so the signature covers exactly the bytes on
        // disk.
        m.ZapiszDoPliku(manifest, false);
        QFile f(manifest);
        if (!f.open(QIODevice::ReadOnly))
            throw Error(u"cannot read \"%1\""_s.arg(manifest));
        if (!zapisz(manifest + u".sig"_s, Podpisz(f.readAll(), o.value(u"key"_s)), problem))
            throw Error(problem);
        io.out << manifest << '\n';
    } catch (const Error &e) {
        io.err << "pelmora-tool update: " << e.message() << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

int run(const QStringList &args, ToolIo &io)
{
    QHash<QString, QString> o;
    QStringList rest;
    QString problem;
    if (!opcje(args, {u"program-id"_s, u"uri"_s}, o, rest, problem) || o.value(u"program-id"_s).isEmpty() ||
        !rest.isEmpty())
        return usageError(command(), io, problem.isEmpty() ? u"run needs --program-id ID"_s : problem);
    TQXUpdate upd;
    // The file updated is "pelmora" in the program folder, registered with no parameters.
    const QString program = FolderProgramu() + u"pelmora"_s;
    upd.UstawSciezkeProgramu(program);
    upd.UstawParametryProgramu({});
    upd.ProgramID = o.value(u"program-id"_s);
    if (o.contains(u"uri"_s))
        upd.SetURI(o.value(u"uri"_s));
    // "host" or "host:port".
    const QString ftp = upd.HostFtp;
    // Splits a port off HostFtp: "host:2121" gives host "host" and port 2121. A colon at position
    // 0 and any text holding ']' (a bracketed IPv6 address) are left whole. A non-numeric port, or
    // one outside 1..65535, leaves HostFtp unchanged.
    const qsizetype colon = ftp.lastIndexOf(u':');
    if (colon > 0 && !ftp.contains(u']')) {
        bool ok = false;
        const int port = ftp.mid(colon + 1).toInt(&ok);
        if (ok && port > 0 && port < 65536) {
            upd.HostFtp = ftp.left(colon);
            upd.PortFtp = port;
        }
    }
    upd.Pliki().Add({u"pelmora"_s, QString(), program});
    // Reports each finished or failed download on err and flushes, so progress shows while the
    // update runs.
    upd.OnGetFile = [&io](TQXUpdate &, const TQXUpdate::TDownloadingFileInfo &i, TQXUpdate::TDownloadingFilePos pos) {
        using P = TQXUpdate::TDownloadingFilePos;
        if (pos == P::fpEnd)
            io.err << i.Nazwa << " (" << i.Nr << '/' << i.NrMax << "): " << i.Pos << " B\n";
        else if (pos == P::fpEndError)
            io.err << i.Nazwa << " (" << i.Nr << '/' << i.NrMax << "): failed\n";
        io.err.flush();
    };
    // srBrak ends with nothing to do and srBladPol with an error; any other result goes on to
    // download.
    const TQXUpdate::TSprawdzResult r = upd.SprawdzAktualizacje();
    if (r == TQXUpdate::TSprawdzResult::srBrak) {
        io.out << "nothing to update\n";
        return kExitOk;
    }
    if (r == TQXUpdate::TSprawdzResult::srBladPol) {
        io.err << "pelmora-tool update: " << (upd.OstatniBlad().isEmpty() ? u"no update list"_s : upd.OstatniBlad())
               << '\n';
        return kExitFailed;
    }
    bool ok = false;
    try {
        ok = upd.Aktualizuj();
    } catch (const Error &e) {
        // Files already downloaded are removed when the update throws, and again below when the
        // finalizer cannot be prepared.
        upd.UsunPobrane();
        io.err << "pelmora-tool update: " << e.message() << '\n';
        return kExitFailed;
    }
    if (!ok) {
        io.err << "pelmora-tool update: " << upd.OstatniBlad() << '\n';
        return kExitFailed;
    }
    // Checked before any version is printed; only then is the finalizer started.
    if (!TQXUpdate::UruchomFinalizatorPrzyWyjsciu()) {
        upd.UsunPobrane();
        io.err << "pelmora-tool update: the update finalizer could not be prepared\n";
        return kExitFailed;
    }
    for (const auto &p : upd.UpdPliki())
        io.out << p.PlikID << ' ' << (p.StaraWersja.isEmpty() ? u"-"_s : p.StaraWersja) << " -> " << p.NowaWersja
               << '\n';
    TQXUpdate::UruchomFinalizator();
    return kExitOk;
}

int runUpdate(const QStringList &args, ToolIo &io)
{
    if (args.isEmpty())
        return usageError(command(), io, u"no action given"_s);
    // The first argument picks the action, and the remaining arguments pass to it without it.
    const QString action = args.first();
    const QStringList rest = args.mid(1);
    if (action == u"keygen"_s)
        return keygen(rest, io);
    if (action == u"sign"_s)
        return sign(rest, io);
    if (action == u"publish"_s)
        return publish(rest, io);
    if (action == u"run"_s)
        return run(rest, io);
    return usageError(command(), io, u"unknown action \"%1\""_s.arg(action));
}

// One static object, shared by every action's usage errors and returned by updateCommand.
const ToolCommand &command()
{
    static const ToolCommand c{"update",
                               "update keygen PRIVATE.pem\n"
                               "update sign --key PRIVATE.pem MANIFEST\n"
                               "update publish --program-id ID --key PRIVATE.pem RELEASE_FOLDER OUT_FOLDER\n"
                               "update run --program-id ID [--uri URL]",
                               &runUpdate};
    return c;
}

} // namespace

const ToolCommand &updateCommand()
{
    return command();
}

} // namespace pelmora::tool
