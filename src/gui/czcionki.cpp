// SPDX-License-Identifier: MIT
#include "gui/czcionki.h"

#include <future>
#include <mutex>

#include <QFontDatabase>
#include <QHash>

namespace pelmora {

namespace {

// Whether the family is installed: looked up in the font database's own list. Asking
// QFontDatabase::hasFamily about a family that is not installed runs fontconfig's whole alias
// substitution first (1-1.5 ms), before the window can measure its first text.
bool zainstalowana(const QStringList &rodziny, const QString &rodzina)
{
    for (const QString &r : rodziny) {
        // Families found at several foundries are listed as "Family [Foundry]".
        const qsizetype nawias = r.indexOf(QLatin1String(" ["));
        if (QStringView(r).left(nawias < 0 ? r.size() : nawias).compare(rodzina, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString wybierzRodzine(const QString &rodzina)
{
    const QStringList rodziny = QFontDatabase::families();
    if (zainstalowana(rodziny, rodzina))
        return rodzina;
    const bool staly = rodzina.compare(kCourierNew, Qt::CaseInsensitive) == 0 ||
                       rodzina.contains(QLatin1String("Mono"), Qt::CaseInsensitive);
    const QString zastepcza = staly ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans");
    return zainstalowana(rodziny, zastepcza) ? zastepcza : rodzina;
}

} // namespace

QString RodzinaCzcionki(const QString &rodzina)
{
    // Asking fontconfig about a family that is not installed runs its whole substitution
    // configuration each time; the main window alone asks for two families seven times while
    // it is built, before its first paint. The answer cannot change while the program runs
    // (it adds no fonts of its own), so it is kept. The look-up runs outside the lock, so one
    // family can be looked up ahead on another thread while this one asks for another; a second
    // asker of the same family waits for the first one's answer.
    static std::mutex mutex;
    static QHash<QString, std::shared_future<QString>> znane;
    std::promise<QString> odpowiedz;
    std::shared_future<QString> wynik;
    {
        const std::lock_guard lock(mutex);
        auto it = znane.constFind(rodzina);
        if (it != znane.constEnd())
            wynik = *it;
        else
            znane.insert(rodzina, odpowiedz.get_future().share());
    }
    if (wynik.valid())
        return wynik.get();
    const QString wybrana = wybierzRodzine(rodzina);
    odpowiedz.set_value(wybrana);
    return wybrana;
}

QFont Czcionka(const QString &rodzina, int pikseli, bool pogrubiona, bool kursywa)
{
    QFont font(RodzinaCzcionki(rodzina));
    if (rodzina.compare(kCourierNew, Qt::CaseInsensitive) == 0)
        font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pikseli);
    font.setBold(pogrubiona);
    font.setItalic(kursywa);
    return font;
}

} // namespace pelmora
