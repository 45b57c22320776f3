// SPDX-License-Identifier: MIT
#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <utility>

#include <QDir>
#include <QFile>

#include "app/tool/toolcommand.h"
#include "config/konfig.h"
#include "entitlement/checkresult.h"
#include "entitlement/checkservice.h"
#include "entitlement/pesel.h"

namespace pelmora::tool {
namespace {

constexpr qint64 kMaxListBytes = 8 * 1024 * 1024;

struct CheckOptions
{
    bool store = true;
    QString listFile;
    QStringList pesels;
};

QString outcomeName(TDataCheckRes res)
{
    switch (res) {
    case dcrBrakWCWU:
        return QStringLiteral("dcrBrakWCWU");
    case dcrOK:
        return QStringLiteral("dcrOK");
    case dcrNieUbezpieczony:
        return QStringLiteral("dcrNieUbezpieczony");
    case dcrBlad:
        break;
    }
    return QStringLiteral("dcrBlad");
}

// Every answer stays on its own line: line breaks show as " | ", tabs as blanks, other
// control characters from the service escaped.
QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" | "));
    text.replace(QLatin1Char('\r'), QLatin1String(" | "));
    text.replace(QLatin1Char('\n'), QLatin1String(" | "));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return visible(text);
}

qsizetype waitingConfirmations(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files).size();
}

// Sends what waits and tells, on stderr, how many remain while it runs: a slow receiver must
// not leave the tool silent.
void finishUploads(TSerwisSprawdzania &serwis, ToolIo &io)
{
    const QString folder = QDir(serwis.folderProgramu()).filePath(QStringLiteral("eWUS_PotwierdzeniaFTP"));
    qsizetype remaining = waitingConfirmations(folder);
    if (remaining == 0)
        return;
    io.err << "pelmora-tool check: sending " << remaining << " waiting confirmation(s)" << Qt::endl;
    auto done = std::async(std::launch::async, [&serwis] { serwis.finishUploads(); });
    while (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        io.err << "pelmora-tool check: still sending, " << waitingConfirmations(folder) << " remain" << Qt::endl;
    done.get();
    remaining = waitingConfirmations(folder);
    if (remaining > 0)
        io.err << "pelmora-tool check: " << remaining << " confirmation(s) not sent, left waiting in \""
               << visible(folder) << "\"" << Qt::endl;
}

// The message, then one " | KOD: wartość" item per additional information; an information's
// own line breaks are escaped, so every " | " starts an item.
QString messageLine(const QString &pesel, const TeWUS_SprawdzPeselData &data)
{
    TeWUS_SprawdzPeselData bezInformacji = data;
    bezInformacji.DanePacjenta.informacje.clear();
    bezInformacji.DanePacjenta.informacjePominiete = 0;
    QString line = oneLine(ZbudujKomunikat(pesel, bezInformacji, TLamanieLinii::Pulpit).Tekst);
    for (const QString &info : LinieInformacji(data.DanePacjenta))
        line += QLatin1String(" | ") + visible(info);
    return line;
}

bool hasDigit(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
}

// The first field of every non-blank line (fields end at ';' or ','; blanks and double quotes
// around it are dropped). A first line whose first field holds no digit is a header.
std::optional<QStringList> readList(const QString &fileName, ToolIo &io)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        io.err << "pelmora-tool check: cannot read \"" << fileName << "\": " << file.errorString() << '\n';
        return std::nullopt;
    }
    if (file.size() > kMaxListBytes) {
        io.err << "pelmora-tool check: \"" << visible(fileName) << "\" is larger than " << kMaxListBytes << " bytes\n";
        return std::nullopt;
    }
    QString text = QString::fromUtf8(file.read(kMaxListBytes));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList pesels;
    bool first = true;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        qsizetype end = 0;
        while (end < line.size() && line.at(end) != QLatin1Char(';') && line.at(end) != QLatin1Char(','))
            ++end;
        QString field = line.left(end).trimmed();
        if (field.size() >= 2 && field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"')))
            field = field.mid(1, field.size() - 2).trimmed();
        if (std::exchange(first, false) && !hasDigit(field))
            continue;
        pesels << field;
    }
    return pesels;
}

int parseOptions(const QStringList &args, ToolIo &io, CheckOptions &options)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--no-store")) {
            options.store = false;
        } else if (arg == QLatin1String("--file")) {
            if (i + 1 >= args.size() || !options.listFile.isEmpty())
                return usageError(checkCommand(), io, QStringLiteral("--file takes one file name"));
            options.listFile = args.at(++i);
        } else if (arg.startsWith(QLatin1String("--"))) {
            return usageError(checkCommand(), io, QStringLiteral("unknown option \"%1\"").arg(arg));
        } else {
            options.pesels << arg;
        }
    }
    if (!options.listFile.isEmpty() && !options.pesels.isEmpty())
        return usageError(checkCommand(), io, QStringLiteral("give PESEL numbers or --file, not both"));
    if (options.listFile.isEmpty() && options.pesels.isEmpty())
        return usageError(checkCommand(), io, QStringLiteral("no PESEL given"));
    return kExitOk;
}

int runCheck(const QStringList &args, ToolIo &io)
{
    CheckOptions options;
    if (const int rc = parseOptions(args, io, options); rc != kExitOk)
        return rc;
    if (!options.listFile.isEmpty()) {
        std::optional<QStringList> list = readList(options.listFile, io);
        if (!list)
            return kExitUsage;
        options.pesels = *list;
    }

    TKonfig konfig;
    bool unreadable = false;
    if (!readProgramConfig(konfig, io, "check", unreadable))
        return kExitFailed;
    if (unreadable) {
        io.err << "pelmora-tool check: \"" << visible(programConfigFile())
               << "\" holds no configuration readable with the configuration key (another key or a damaged or "
                  "cut-short file)\n";
        return kExitFailed;
    }
    // Empty credentials would only earn the service's "wrong login parameters" (and count
    // against the account); say what is missing instead.
    if (konfig.Login.trimmed().isEmpty()) {
        io.err << "pelmora-tool check: the program folder has no eWUŚ login configured (Login is empty in \""
               << visible(programConfigFile())
               << "\"); set it with \"pelmora-tool config set\" (the password with \"config set --stdin\")\n";
        return kExitUsage;
    }
    TSerwisSprawdzania serwis(konfig);
    serwis.setStoreConfirmations(options.store);

    bool allAnswered = true;
    bool loginFailed = false;
    for (const QString &pesel : std::as_const(options.pesels)) {
        QString info;
        bool ok = false;
        Pesel_PodajInfo(pesel, info, ok);
        // The empty text is acceptable in the window (a check of an empty field); here it is a slip.
        if (!ok || pesel.isEmpty()) {
            io.out << oneLine(pesel) << "\tBAD\t" << oneLine(info) << Qt::endl;
            allAnswered = false;
            continue;
        }
        // One failed login is enough: repeating it for every number could lock the account.
        if (loginFailed) {
            io.out << pesel << "\tSKIP\tnot sent after the failed login" << Qt::endl;
            continue;
        }
        TeWUS_SprawdzPeselData data;
        data.Czysc();
        data.Pesel = pesel;
        (void)serwis.eWUS_SprawdzPesel(&data);
        const TKomunikatWyniku wynik = ZbudujKomunikat(pesel, data, TLamanieLinii::Pulpit);
        if (!data.BladWymiany.isEmpty())
            io.err << "pelmora-tool check: " << pesel << ": the exchange failed: " << oneLine(data.BladWymiany)
                   << Qt::endl;
        if (data.BladZapisu)
            io.err << "pelmora-tool check: " << pesel << ": the confirmation could not be written to \""
                   << visible(serwis.folderProgramu()) << "\"" << Qt::endl;
        if (wynik.LoginErr) {
            io.out << pesel << "\tdcrBlad\t" << oneLine(wynik.LoginErrMsg) << Qt::endl;
            loginFailed = true;
            allAnswered = false;
            continue;
        }
        io.out << pesel << '\t' << outcomeName(data.DanePacjenta.res) << '\t' << messageLine(pesel, data) << Qt::endl;
        allAnswered = allAnswered && data.DanePacjenta.res != dcrBlad;
    }
    // One session per run: the tool does not leave it open on the service.
    serwis.Wyloguj();
    if (options.store)
        finishUploads(serwis, io);
    return allAnswered ? kExitOk : kExitFailed;
}

} // namespace

const ToolCommand &checkCommand()
{
    static const ToolCommand command{"check", "check [--no-store] PESEL...\ncheck [--no-store] --file LIST.csv",
                                     &runCheck};
    return command;
}

} // namespace pelmora::tool
