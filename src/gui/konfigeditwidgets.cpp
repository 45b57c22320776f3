// SPDX-License-Identifier: MIT
#include "gui/konfigeditwidgets.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTabBar>

namespace pelmora {

TQXPageControl::TQXPageControl(QWidget *parent) : QTabWidget(parent)
{
    // The tab bar is hidden, so pages change only when the program sets the current page; document
    // mode drops the pane frame.
    setTabPosition(QTabWidget::North);
    setDocumentMode(true);
    tabBar()->setVisible(false);
}

// Left empty so the tab widget's own frame and tab base are never drawn; the pages are child
// widgets and paint themselves.
void TQXPageControl::paintEvent(QPaintEvent *)
{
    // No frame and no tab bar base: the pages are all there is to see.
}

TZawijanyCheckBox::TZawijanyCheckBox(const QString &text, int szerokosc, QWidget *parent)
    : QCheckBox(text, parent), FSzerokosc(szerokosc)
{
    // Fixed policy: the layout always uses sizeHint, so the width stays at szerokosc.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The caption starts one pixel right of the indicator plus the style's label spacing and runs to
// the right edge. For example, an indicator ending at x=12 with a spacing of 4 puts the text at
// 17.
QRect TZawijanyCheckBox::tekstRect(const QRect &contents) const
{
    QStyleOptionButton opt;
    initStyleOption(&opt);
    opt.rect = contents;
    const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, this);
    const int left = indicator.right() + 1 + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &opt, this);
    return QRect(left, contents.top(), contents.right() - left + 1, contents.height());
}

QSize TZawijanyCheckBox::sizeHint() const
{
    // The height of 1000 only gives room to place the indicator; the wrapped caption is measured
    // within the text width.
    const QRect text = tekstRect(QRect(0, 0, FSzerokosc, 1000));
    const QRect needed =
        fontMetrics().boundingRect(QRect(0, 0, text.width(), 1000), Qt::AlignLeft | Qt::TextWordWrap, this->text());
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorHeight, &opt, this);
    // The height is the wrapped text or the indicator, whichever is taller, plus the same 2 pixels
    // that paintEvent uses for the first row.
    return QSize(FSzerokosc, std::max(needed.height(), indicator) + 2);
}

void TZawijanyCheckBox::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // The indicator centred on the first line, the caption wrapped beside it.
    const int lineHeight = fontMetrics().height();
    QStyleOptionButton box = opt;
    box.text.clear();
    // The style centres the indicator in this rect, so a rect one line high (plus 2) keeps it
    // beside the first line instead of the middle of the control.
    box.rect = QRect(0, 0, width(), lineHeight + 2);
    const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box, this);
    box.rect = indicator;
    p.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);
    // Moved down one pixel to match the first row's extra height.
    const QRect text = tekstRect(rect()).adjusted(0, 1, 0, 0);
    p.drawItemText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, palette(), isEnabled(), this->text(),
                   QPalette::WindowText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The focus frame hugs the wrapped text as drawn, one pixel wider on each side.
        focus.rect =
            fontMetrics().boundingRect(text, Qt::AlignLeft | Qt::TextWordWrap, this->text()).adjusted(-1, 0, 1, 0);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

bool TZawijanyCheckBox::hitButton(const QPoint &pos) const
{
    // The whole control reacts to clicks, wrapped lines included.
    return rect().contains(pos);
}

void WypelnijListe(QComboBox *lista, const QStringList &teksty)
{
    if (!lista)
        return;
    // The earlier updates state is restored rather than forced on, so a caller that had switched
    // painting off keeps it off.
    const bool updates = lista->updatesEnabled();
    lista->setUpdatesEnabled(false);
    lista->clear();
    lista->addItems(teksty);
    lista->setUpdatesEnabled(updates);
    // On an empty list nothing is selected.
    if (lista->count() > 0)
        lista->setCurrentIndex(0);
}

namespace {

bool jestEdycja(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
           qobject_cast<const QPlainTextEdit *>(w);
}

// Panels (plain frames and container widgets) and group boxes pass the state on; other
// controls with children of their own (spin boxes, combo boxes) are single controls.
bool jestKontenerem(const QWidget *w)
{
    // The exact class is compared, so subclasses of QFrame or QWidget count as single controls;
    // QGroupBox subclasses still count as containers.
    const QMetaObject *meta = w->metaObject();
    return qobject_cast<const QGroupBox *>(w) || meta == &QFrame::staticMetaObject ||
           meta == &QWidget::staticMetaObject;
}

} // namespace

void UstawDostepnosc(QWidget *kontrolka, bool wlaczona, const QList<QWidget *> &pomin)
{
    if (!kontrolka)
        return;
    if (!pomin.contains(kontrolka)) {
        kontrolka->setEnabled(wlaczona);
        if (jestEdycja(kontrolka)) {
            QPalette pal = kontrolka->palette();
            const QPalette wzor = QApplication::palette(kontrolka);
            // The colour comes from the application palette for this widget's class, in the Active
            // group, and is applied to every group.
            const QColor kolor = wzor.color(QPalette::Active, wlaczona ? QPalette::Base : QPalette::Button);
            pal.setColor(QPalette::All, QPalette::Base, kolor);
            kontrolka->setPalette(pal);
        }
    }
    if (!jestKontenerem(kontrolka))
        return;
    // Only direct children are taken; the recursion reaches deeper levels. A skipped container is
    // still descended into.
    const auto dzieci = kontrolka->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *dziecko : dzieci)
        UstawDostepnosc(dziecko, wlaczona, pomin);
}

void UstawDostepnoscGrupy(QGroupBox *grupa, bool wlaczona)
{
    UstawDostepnosc(grupa, wlaczona, {});
}

} // namespace pelmora
