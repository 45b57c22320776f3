// SPDX-License-Identifier: MIT
#include "gui/skalaformy.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QApplication>
#include <QLayout>
#include <QWidget>

#include "gui/skalaformyeditform.h"
#include "storage/qxstorage.h"

namespace pelmora {

namespace {

// Each window remembers the scale it has, so that a window hidden while the scale changed is
// not scaled a second time when it is first shown.
const char *const kScaleProperty = "_pelmora_skala";

int mulDiv(int value, int M, int D)
{
    return int(std::lround(double(value) * M / D));
}

QFont scaledFont(QFont f, int M, int D)
{
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * M / D);
    else if (f.pixelSize() > 0)
        f.setPixelSize(std::max(1, mulDiv(f.pixelSize(), M, D)));
    return f;
}

// The window and every widget with a font of its own, in tree order, each with the font it has
// now. Taken before any change, as a child's font follows its parent's once that is set.
void collectFonts(QWidget *w, bool isTop, std::vector<std::pair<QWidget *, QFont>> &out)
{
    if (isTop || w->testAttribute(Qt::WA_SetFont))
        out.emplace_back(w, w->font());
    for (QObject *o : w->children())
        if (auto *child = qobject_cast<QWidget *>(o); child && !child->isWindow())
            collectFonts(child, false, out);
}

void scaleLimits(QWidget *w, int M, int D)
{
    const QSize min = w->minimumSize();
    const QSize max = w->maximumSize();
    auto scaleMax = [&](int v) { return v >= QWIDGETSIZE_MAX ? v : std::min(QWIDGETSIZE_MAX, mulDiv(v, M, D)); };
    w->setMinimumSize(0, 0);
    w->setMaximumSize(scaleMax(max.width()), scaleMax(max.height()));
    w->setMinimumSize(mulDiv(min.width(), M, D), mulDiv(min.height(), M, D));
}

void scaleLayout(QLayout *layout, int M, int D)
{
    const QMargins m = layout->contentsMargins();
    layout->setContentsMargins(mulDiv(m.left(), M, D), mulDiv(m.top(), M, D), mulDiv(m.right(), M, D),
                               mulDiv(m.bottom(), M, D));
    if (layout->spacing() > 0)
        layout->setSpacing(mulDiv(layout->spacing(), M, D));
}

// The Qt class a widget is built on (a program's own classes carry a namespace or a T).
QByteArray qtBase(const QWidget *w)
{
    for (const QMetaObject *mo = w->metaObject(); mo; mo = mo->superClass()) {
        const QByteArray name(mo->className());
        if (name.startsWith('Q') && !name.contains("::"))
            return name;
    }
    return {};
}

// Widgets whose children are the designer's controls; every other widget (a spin box, a combo
// box, a tab widget) places its own parts.
bool placesChildrenByHand(const QWidget *w)
{
    static const QByteArrayList containers = {"QWidget", "QFrame", "QGroupBox", "QDialog", "QMainWindow"};
    return !w->layout() && containers.contains(qtBase(w));
}

void scaleChildren(QWidget *parent, int M, int D)
{
    const bool byHand = placesChildrenByHand(parent);
    for (QObject *o : parent->children()) {
        if (auto *layout = qobject_cast<QLayout *>(o)) {
            scaleLayout(layout, M, D);
            for (QLayout *inner : layout->findChildren<QLayout *>())
                scaleLayout(inner, M, D);
            continue;
        }
        auto *child = qobject_cast<QWidget *>(o);
        // Windows owned by this one (dialogs) scale on their own; Qt's inner parts follow
        // their widget.
        if (!child || child->isWindow() || child->objectName().startsWith(QLatin1String("qt_")))
            continue;
        scaleLimits(child, M, D);
        if (byHand) {
            const QRect g = child->geometry();
            child->setGeometry(mulDiv(g.x(), M, D), mulDiv(g.y(), M, D), mulDiv(g.width(), M, D),
                               mulDiv(g.height(), M, D));
        }
        scaleChildren(child, M, D);
    }
}

void notifyStorages(QWidget *window)
{
    for (QObject *o : window->children())
        if (auto *storage = qobject_cast<TQXStorage *>(o); storage && storage->AfterZmianaSkali)
            storage->AfterZmianaSkali(storage);
}

bool isScalableWindow(QWidget *w)
{
    const Qt::WindowType type = w->windowType();
    return w->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool) &&
           !qobject_cast<TSkalaFormyEditForm *>(w);
}

} // namespace

int SkalaOkna(const QWidget *window)
{
    const QVariant v = window->property(kScaleProperty);
    return v.isValid() ? v.toInt() : 100;
}

void SkalujWidget(QWidget *window, int M, int D)
{
    if (!window || M <= 0 || D <= 0 || M == D)
        return;
    const QSize size = window->size();
    std::vector<std::pair<QWidget *, QFont>> fonts;
    collectFonts(window, true, fonts);
    for (const auto &[w, font] : fonts)
        w->setFont(scaledFont(font, M, D));
    scaleLimits(window, M, D);
    scaleChildren(window, M, D);
    // The layout takes the new fonts and limits first, so the window's own limits are current
    // when it is resized.
    if (QLayout *layout = window->layout()) {
        layout->invalidate();
        layout->activate();
    }
    window->resize(mulDiv(size.width(), M, D), mulDiv(size.height(), M, D));
}

quint16 TGlobalnaSkalaFormy::Ogranicz(int value)
{
    return quint16(std::clamp(value, int(TQXStorage::SkalaFormy_Min()), int(TQXStorage::SkalaFormy_Max())));
}

void TGlobalnaSkalaFormy::SetSkala(quint16 value)
{
    FSkala = Ogranicz(value);
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (qsizetype i = windows.size() - 1; i >= 0; --i) {
        QWidget *w = windows.at(i);
        if (!isScalableWindow(w))
            continue;
        // Back to the designed size first, then to the new scale: no drift from chained ratios.
        SkalujWidget(w, 100, SkalaOkna(w));
        SkalujWidget(w, FSkala, 100);
        w->setProperty(kScaleProperty, int(FSkala));
        notifyStorages(w);
    }
    FSkalaOld = FSkala;
}

void TGlobalnaSkalaFormy::SkalujOkno(QWidget *f)
{
    if (!f)
        return;
    if (SkalaOkna(f) != FSkala) {
        SkalujWidget(f, 100, SkalaOkna(f));
        SkalujWidget(f, FSkala, 100);
        f->setProperty(kScaleProperty, int(FSkala));
    }
    notifyStorages(f);
}

TGlobalnaSkalaFormy &GlobalnaSkalaFormy()
{
    static TGlobalnaSkalaFormy instance;
    return instance;
}

} // namespace pelmora
