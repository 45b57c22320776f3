// SPDX-License-Identifier: MIT
#include "gui/qxstorageokna.h"

#include <algorithm>

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include "gui/skalaformy.h"
#include "gui/skalaformyeditform.h"
#include "storage/qxstorage.h"

namespace pelmora {

namespace {

QWidget *asWindow(QObject *o)
{
    auto *w = qobject_cast<QWidget *>(o);
    return w && w->isWindow() ? w : nullptr;
}

class TUslugiOkienQt final : public TUslugiOkien
{
public:
    bool JestOknem(QObject *owner) const override { return asWindow(owner) != nullptr; }

    TPolozenieOkna Polozenie(QObject *okno) const override
    {
        QWidget *w = asWindow(okno);
        if (!w)
            return {};
        TPolozenieOkna p;
        p.Stan = w->isMaximized() ? 2 : w->isMinimized() ? 1 : 0;
        // The window's own area, without the frame: the frame is known only once a window manager
        // has drawn it, so frame positions would drift by its size from run to run.
        const QRect r = p.Stan != 0 && w->normalGeometry().isValid() ? w->normalGeometry() : w->geometry();
        p.Normalne = r;
        return p;
    }

    bool ZmiennyRozmiar(QObject *okno) const override
    {
        QWidget *w = asWindow(okno);
        return w && w->minimumSize() != w->maximumSize() &&
               !w->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
    }

    void UstawRozmiar(QObject *okno, int width, int height) override
    {
        QWidget *w = asWindow(okno);
        if (!w)
            return;
        // A stored size of 0 or far beyond the screens must still give a usable window.
        const QSize desktop = Pulpit().size();
        const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize()).expandedTo(QSize(100, 50));
        const QSize most = w->maximumSize().boundedTo(desktop).expandedTo(least);
        w->resize(std::clamp(width, least.width(), most.width()), std::clamp(height, least.height(), most.height()));
    }

    void UstawPozycje(QObject *okno, int left, int top) override
    {
        // Unchanged places stay as the window had them (a designed place may be a frame position).
        QWidget *w = asWindow(okno);
        if (w && w->geometry().topLeft() != QPoint(left, top))
            w->setGeometry(QRect(QPoint(left, top), w->size()));
    }

    void UstawStan(QObject *okno, int stan) override
    {
        QWidget *w = asWindow(okno);
        if (!w)
            return;
        Qt::WindowStates state = w->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
        if (stan == 2)
            state |= Qt::WindowMaximized;
        else if (stan == 1)
            state |= Qt::WindowMinimized;
        else if (stan != 0)
            return;
        w->setWindowState(state);
    }

    QRect Pulpit() const override
    {
        QRect desktop;
        for (QScreen *screen : QGuiApplication::screens())
            desktop = desktop.united(screen->geometry());
        return desktop;
    }

    quint16 Skala() const override { return GlobalnaSkalaFormy().Skala(); }
    void UstawSkale(quint16 skala) override { GlobalnaSkalaFormy().SetSkala(skala); }
    void SkalujOkno(QObject *okno) override
    {
        if (QWidget *w = asWindow(okno))
            GlobalnaSkalaFormy().SkalujOkno(w);
    }

    double DpiEkranu() const override
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->logicalDotsPerInch() : 96.0;
    }

    void EdytujSkale(TQXStorage &storage) override
    {
        TSkalaFormyEditForm dialog(asWindow(storage.parent()));
        dialog.Ustaw(&storage);
        dialog.exec();
    }
};

} // namespace

void UruchomUslugiOkien()
{
    static TUslugiOkienQt uslugi;
    UstawUslugiOkien(&uslugi);
}

} // namespace pelmora
