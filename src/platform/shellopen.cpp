// SPDX-License-Identifier: MIT
#include "platform/shellopen.h"

#include <algorithm>
#include <utility>

#include <QFileInfo>
#include <QProcess>

namespace pelmora {

// A small state machine over the characters. inWord tells an empty quoted word from no word at
// all: a '' b gives three words, the middle one empty.
std::optional<QStringList> PodzielParametry(const QString &params)
{
    QStringList words;
    QString word;
    bool inWord = false;
    enum class Quote { None, Single, Double } quote = Quote::None;

    for (qsizetype i = 0; i < params.size(); ++i) {
        const QChar c = params.at(i);
        switch (quote) {
        case Quote::Single:
            // Inside single quotes nothing escapes; only the closing quote ends the run.
            if (c == u'\'')
                quote = Quote::None;
            else
                word += c;
            break;
        case Quote::Double:
            if (c == u'"') {
                quote = Quote::None;
            } else if (c == u'\\' && i + 1 < params.size() && QStringView(u"\"\\$`").contains(params.at(i + 1))) {
                word += params.at(++i);
            } else {
                word += c;
            }
            break;
        case Quote::None:
            // Blanks end a word only outside quotes; a run of blanks gives no empty words.
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
                if (inWord)
                    words.append(std::exchange(word, QString()));
                inWord = false;
            } else if (c == u'\'') {
                quote = Quote::Single;
                inWord = true;
            } else if (c == u'"') {
                quote = Quote::Double;
                inWord = true;
            } else if (c == u'\\') {
                // A trailing lone backslash has nothing to escape.
                if (i + 1 >= params.size())
                    return std::nullopt;
                word += params.at(++i);
                inWord = true;
            } else {
                word += c;
                inWord = true;
            }
            break;
        }
    }
    // An unterminated quote gives no result instead of a partial split.
    if (quote != Quote::None)
        return std::nullopt;
    if (inWord)
        words.append(word);
    return words;
}

QString CytujParametr(const QString &param)
{
    // An empty parameter is not plain, so it becomes '' and still comes back as one empty word.
    const bool plain = !param.isEmpty() && std::all_of(param.begin(), param.end(), [](QChar c) {
        return c.isLetterOrNumber() || QStringView(u"-_./:=+,@%").contains(c);
    });
    if (plain)
        return param;
    QString quoted = param;
    // Each ' becomes '\'' (close, escaped quote, reopen): it's gives 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

bool OtworzWPowloce(const QString &oper, const QString &fileName, const QString &params)
{
    if (!oper.isEmpty() && oper.compare(QLatin1String("open"), Qt::CaseInsensitive) != 0)
        return false;
    if (fileName.isEmpty())
        return false;
    const QFileInfo fi(fileName);
    // A regular executable file is started directly, with no shell involved.
    if (fi.isFile() && fi.isExecutable()) {
        const std::optional<QStringList> args = PodzielParametry(params);
        if (!args)
            return false;
        // The absolute path keeps the name from being looked up in PATH.
        return QProcess::startDetached(fi.absoluteFilePath(), *args);
    }
    // A document takes no parameters through xdg-open. A local name that begins with a
    // dash would be read as an option, so it goes as a path.
    const QString target = fileName.startsWith(u'-') ? QStringLiteral("./") + fileName : fileName;
    // The result tells only whether xdg-open started, not whether it opened the target.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

} // namespace pelmora
