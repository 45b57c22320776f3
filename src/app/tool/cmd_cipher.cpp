// SPDX-License-Identifier: MIT
#include <QFile>
#include <QSaveFile>

#include "app/tool/toolcommand.h"
#include "cipher/diamond.h"
#include "cipher/securezero.h"
#include "util/ansi.h"

namespace pelmora::tool {
namespace {

constexpr qint64 kChunk = 64 * 1024;

// The parsed command line; hasKey is kept apart from key so that "--key=" with nothing after it
// still counts as a key given, just an empty one.
struct CipherArgs
{
    bool encrypt = true;
    QString key;
    bool hasKey = false;
    QStringList files;
};

// Parses "encrypt|decrypt --key TEXT IN OUT" (also "--key=TEXT"); returns the problem or empty.
QString parseArgs(const QStringList &args, CipherArgs &parsed)
{
    if (args.isEmpty())
        return QStringLiteral("no mode given");
    // The mode must be the first argument; options and file names follow in any order.
    if (args.first() != QLatin1String("encrypt") && args.first() != QLatin1String("decrypt"))
        return QStringLiteral("unknown mode \"%1\"").arg(args.first());
    parsed.encrypt = args.first() == QLatin1String("encrypt");
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--key")) {
            // A "--key" that is the last argument has nothing to take, and the incremented index
            // reaches the end.
            if (++i >= args.size())
                return QStringLiteral("--key needs a value");
            parsed.key = args.at(i);
            parsed.hasKey = true;
        } else if (arg.startsWith(QLatin1String("--key="))) {
            parsed.key = arg.mid(6);
            parsed.hasKey = true;
        } else if (arg.startsWith(QLatin1String("--")) && arg.size() > 2) {
            // Only the option's name: a mistyped "--key=..." must not show the key.
            return QStringLiteral("unknown option \"%1\"").arg(arg.section(QLatin1Char('='), 0, 0));
        } else {
            // A lone "--" is not an option (size 2), so it lands here as a file name, like "-".
            parsed.files.append(arg);
        }
    }
    if (!parsed.hasKey)
        return QStringLiteral("no --key given");
    if (parsed.files.size() != 2)
        return QStringLiteral("expected IN and OUT files");
    // A character that does not come back unchanged from NaAnsi and then ZAnsi is refused, so the
    // key bytes given to the cipher match the text typed.
    if (ZAnsi(NaAnsi(parsed.key)) != parsed.key)
        return QStringLiteral("the key has characters outside Windows-1250");
    return {};
}

int runCipher(const QStringList &args, ToolIo &io)
{
    CipherArgs parsed;
    const QString problem = parseArgs(args, parsed);
    if (!problem.isEmpty())
        return usageError(cipherCommand(), io, problem);

    QFile in(parsed.files.at(0));
    if (!in.open(QIODevice::ReadOnly)) {
        io.err << "pelmora-tool cipher: cannot read \"" << visible(in.fileName()) << "\": " << visible(in.errorString())
               << '\n';
        return kExitFailed;
    }
    // QSaveFile writes to a temporary file and replaces OUT only on commit; an early return leaves
    // an existing OUT as it was.
    QSaveFile out(parsed.files.at(1));
    if (!out.open(QIODevice::WriteOnly)) {
        io.err << "pelmora-tool cipher: cannot write \"" << visible(out.fileName())
               << "\": " << visible(out.errorString()) << '\n';
        return kExitFailed;
    }

    TDiamond cipher;
    QByteArray key = NaAnsi(parsed.key);
    cipher.SetKey(key);
    // The byte copy of the key is wiped as soon as SetKey has had it.
    SecureZero(key.data(), static_cast<std::size_t>(key.size()));
    QByteArray chunk;
    while (!in.atEnd()) {
        chunk = in.read(kChunk);
        // Only an empty chunk with an error set counts as a failed read; the write is cancelled so
        // OUT is not replaced by a partial result.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            io.err << "pelmora-tool cipher: cannot read \"" << visible(in.fileName())
                   << "\": " << visible(in.errorString()) << '\n';
            out.cancelWriting();
            return kExitFailed;
        }
        if (parsed.encrypt)
            cipher.CFBEncrypt(chunk.size(), chunk);
        else
            cipher.CFBDecrypt(chunk.size(), chunk);
        // A short write ends the loop; QSaveFile keeps the write error, so the commit below fails
        // and reports it.
        if (out.write(chunk) != chunk.size())
            break;
    }
    // commit() misses errors of the final flush; a failed one must not replace OUT.
    if (!out.flush() || !out.commit()) {
        io.err << "pelmora-tool cipher: cannot write \"" << visible(out.fileName())
               << "\": " << visible(out.errorString()) << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

const ToolCommand &cipherCommand()
{
    static const ToolCommand command{"cipher", "cipher encrypt|decrypt --key TEXT IN OUT", &runCipher};
    return command;
}

} // namespace pelmora::tool
