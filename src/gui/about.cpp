// SPDX-License-Identifier: MIT
#include "gui/about.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QUrl>

#ifndef PELMORA_SERVICE_CODE
// This default can be replaced at build time. KodSerwisowy upper-cases it, and KodWpisany compares
// entries upper-cased.
#define PELMORA_SERVICE_CODE "SERWIS"
#endif

using namespace Qt::StringLiterals;

namespace pelmora {

namespace {

// An empty variable counts as unset and gives the fallback.
QString setting(const char *name, const QString &fallback)
{
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? fallback : v;
}

// The maker's logo, drawn rather than shipped as a file.
QPixmap logo(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size);
    g.setColorAt(0, QColor(0, 0, 128));
    g.setColorAt(1, QColor(80, 110, 200));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    // The result is a rounded square with a vertical navy-to-blue gradient, corners of radius
    // size/6.
    p.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 6.0, size / 6.0);
    p.setPen(QPen(Qt::white, size / 9.0));
    p.setBrush(Qt::NoBrush);
    // A white ring, half the pixmap wide, is centred on the square. Its pen width is size/9.
    p.drawEllipse(QRectF(size * 0.25, size * 0.25, size * 0.5, size * 0.5));
    return pm;
}

// A label that opens an address when clicked.
class LinkLabel final : public QLabel
{
public:
    LinkLabel(QWidget *parent, std::function<QUrl()> url) : QLabel(parent), m_url(std::move(url))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The link opens only when the left button is released over the label. The address is
        // computed at that moment, from the current data.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            QDesktopServices::openUrl(m_url());
        QLabel::mouseReleaseEvent(e);
    }

private:
    std::function<QUrl()> m_url;
};

QLabel *label(QWidget *parent, const QRect &geometry, const QColor &colour, int pixelSize)
{
    // The parent owns the new label.
    auto *l = new QLabel(parent);
    l->setGeometry(geometry);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    l->setFont(f);
    return l;
}

constexpr int FormWidth = 221;
constexpr int FormHeight = 177;
constexpr int PanelWidth = 209;
constexpr int MinNameFontSize = 6;

} // namespace

DaneProducenta PodajDaneProducenta()
{
    // The maker's name is fixed. Each other field comes from its environment variable, or from the
    // default when that is empty.
    return {u"Ostrel"_s,
            setting("PELMORA_MAKER_EMAIL", u"kontakt@pelmora.pl"_s),
            setting("PELMORA_MAKER_URL", u"https://pelmora.pl"_s),
            setting("PELMORA_MAKER_STREET", u"ul. Szpitalna 12"_s),
            setting("PELMORA_MAKER_CITY", u"00-950 Warszawa"_s),
            setting("PELMORA_MAKER_PHONE", u"tel. +48 22 000 00 00"_s)};
}

QString KodSerwisowy()
{
    return QStringLiteral(PELMORA_SERVICE_CODE).toUpper();
}

// ---- TQXKody

TQXKody::TQXKody(QWidget *AOwner) : QObject(AOwner), FOwner(AOwner)
{
    // The window sees every key before its normal handling, which goes on unchanged.
    if (AOwner)
        AOwner->installEventFilter(this);
}

TQXKody::~TQXKody()
{
    if (FOwner)
        FOwner->removeEventFilter(this);
}

int TQXKody::KodKlawisza(int QtKey)
{
    // Named keys map to single-byte codes. Other keys keep only the low 8 bits of the Qt key, so
    // letters and digits keep their ASCII values.
    switch (QtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    default: return QtKey & 0xFF;
    }
}

bool TQXKody::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses on the owner are handled; other events and objects pass untouched.
    if (watched == FOwner && event->type() == QEvent::KeyPress) {
        int key = KodKlawisza(static_cast<QKeyEvent *>(event)->key());
        int stop = FKodKlawiszaStop;
        // Lower-case codes are folded to upper case for both the key and the stop code, so a stop
        // code set as 'q' matches Q.
        if (key >= 97 && key <= 122)
            key -= 32;
        if (stop >= 97 && stop <= 122)
            stop -= 32;
        // The comparison uses the low byte. A match hands over the buffered keys and clears the
        // buffer. With stop 13, typing S E R W I S then Enter passes "SERWIS".
        if ((key & 0xFF) == (stop & 0xFF)) {
            const QString pass = FPass;
            FPass.clear();
            if (FOnEnterPass)
                FOnEnterPass(this, pass);
        } else {
            // Every other press is appended, modifiers included, so pressing Shift adds character
            // 16 to the buffer.
            FPass.append(QChar(static_cast<char16_t>(key)));
        }
    }
    // Returning false lets every key reach the window's normal handling.
    return false;
}

// ---- TQXOstrelAboutDialog

TQXOstrelAboutDialog::TQXOstrelAboutDialog(QObject *AOwner) : QObject(AOwner)
{
    CzytajWersjePliku({}, FPF_WersjaPliku);
}

TQXOstrelAboutDialog::~TQXOstrelAboutDialog()
{
    // When no form is open, data() is null and the delete does nothing.
    delete FForma.data();
}

void TQXOstrelAboutDialog::setPanelUser(QWidget *APanel)
{
    // The previous panel gets its width limits lifted before the new panel is fixed to PanelWidth.
    if (FPanelUser) {
        FPanelUser->setMinimumWidth(0);
        FPanelUser->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    FPanelUser = APanel;
    if (APanel) {
        APanel->setFixedWidth(PanelWidth);
    }
}

void TQXOstrelAboutDialog::Show()
{
    // Any earlier form is deleted before a new one is built.
    delete FForma.data();
    auto *forma = new TOstrelAboutForm;
    FForma = forma;
    // Forget deletes the form and clears FForma when Show returns or throws, so the form lives
    // only during exec.
    struct Forget
    {
        TQXOstrelAboutDialog *dlg;
        ~Forget()
        {
            delete dlg->FForma.data();
            dlg->FForma = nullptr;
        }
    } forget{this};
    forma->Ustaw(this);
    // exec blocks until the form is closed. Close ends it through FForma.
    forma->exec();
}

void TQXOstrelAboutDialog::Close()
{
    if (FForma)
        FForma->close();
}

void TQXOstrelAboutDialog::KodWpisany(const QString &APass)
{
    // Every entered code is reported, whether it matches the service code or not.
    if (FOnEnterPass)
        FOnEnterPass(this, APass);
    if (APass.toUpper() != KodSerwisowy())
        return;
    // Each matching entry toggles service mode. zamknij starts from FZamknijOknoPoSerwisie, is
    // passed to FOnSerwis, and the form closes when it is true afterwards.
    FTrybSerwisowy = !FTrybSerwisowy;
    bool zamknij = FZamknijOknoPoSerwisie;
    if (FOnSerwis)
        FOnSerwis(this, FTrybSerwisowy, zamknij);
    if (zamknij)
        Close();
}

// ---- TOstrelAboutForm

TOstrelAboutForm::TOstrelAboutForm(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      FProducent(PodajDaneProducenta())
{
    setWindowTitle(u"O programie"_s);
    setObjectName(u"OstrelAboutForm"_s);
    const QColor navy(0, 0, 128), maroon(128, 0, 0);

    PanelGlowny = new QWidget(this);
    PanelGlowny->setGeometry(0, 0, FormWidth, FormHeight);

    Ikona = new QLabel(PanelGlowny);
    Ikona->setGeometry(6, 8, 36, 36);
    Ikona->setAlignment(Qt::AlignCenter);
    // When the application has no window icon, the style's computer icon is used.
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    Ikona->setPixmap(icon.pixmap(32, 32));

    LabelNazwa = label(PanelGlowny, QRect(46, 4, FormWidth - 50, 30), Qt::black, 12);
    QFont nazwa(u"Tahoma"_s);
    nazwa.setPointSize(16);
    nazwa.setBold(true);
    // The Tahoma 16-point bold font replaces the pixel size set by label. Ustaw may shrink it
    // later.
    LabelNazwa->setFont(nazwa);
    LabelNazwa->setText(u"nazwa programu"_s);
    LabelWersja = label(PanelGlowny, QRect(48, 34, FormWidth - 52, 16), Qt::black, 12);
    LabelWersja->setText(u"wersja"_s);

    Shape1 = new QFrame(PanelGlowny);
    Shape1->setGeometry(4, 56, FormWidth - 8, 1);
    Shape1->setFrameShape(QFrame::HLine);
    Shape1->setStyleSheet(u"color: gray; background: gray;"_s);

    Image6 = new QLabel(PanelGlowny);
    Image6->setGeometry(8, 64, 48, 48);
    Image6->setPixmap(logo(44));

    auto link = [&](int y, std::function<QUrl()> url) {
        auto *l = new LinkLabel(PanelGlowny, std::move(url));
        l->setGeometry(62, y, FormWidth - 66, 16);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, maroon);
        l->setPalette(pal);
        QFont f = l->font();
        f.setPixelSize(11);
        f.setUnderline(true);
        l->setFont(f);
        return l;
    };
    // The lambdas read FProducent on each click.
    Label18 = link(70, [this] { return QUrl(u"mailto:"_s + FProducent.Email); });
    Label18->setText(FProducent.Email);
    Label19 = link(88, [this] { return QUrl::fromUserInput(FProducent.Www); });
    Label19->setText(FProducent.Www);

    Label20 = label(PanelGlowny, QRect(8, 118, FormWidth - 16, 14), navy, 11);
    QFont bold = Label20->font();
    bold.setBold(true);
    Label20->setFont(bold);
    Label20->setText(FProducent.Nazwa);
    Label21 = label(PanelGlowny, QRect(8, 132, FormWidth - 16, 14), navy, 11);
    Label21->setText(FProducent.Ulica);
    Label22 = label(PanelGlowny, QRect(8, 146, FormWidth - 16, 14), navy, 11);
    Label22->setText(FProducent.Miasto);
    Label23 = label(PanelGlowny, QRect(8, 160, FormWidth - 16, 14), navy, 11);
    Label23->setText(FProducent.Telefon);

    ShapePU = new QFrame(PanelGlowny);
    // This separator sits at the form's bottom and stays hidden until Ustaw adds a user panel
    // below it.
    ShapePU->setGeometry(4, FormHeight - 2, FormWidth - 8, 1);
    ShapePU->setFrameShape(QFrame::HLine);
    ShapePU->setStyleSheet(u"color: gray; background: gray;"_s);
    ShapePU->hide();

    QXKody1 = new TQXKody(this);
    // Codes typed in the form reach KodWpisany only after Ustaw has set FAboutDlg. Before that
    // they are dropped.
    QXKody1->setOnEnterPass([this](QObject *, const QString &pass) {
        if (FAboutDlg)
            FAboutDlg->KodWpisany(pass);
    });

    // The placeholder texts are cleared here; Ustaw fills in the real name and version.
    LabelNazwa->clear();
    LabelWersja->clear();
    setFixedSize(FormWidth, FormHeight);
    // The form is centred on the screen's available area, excluding taskbars.
    if (QScreen *s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void TOstrelAboutForm::Ustaw(TQXOstrelAboutDialog *AAboutDlg)
{
    FAboutDlg = AAboutDlg;
    LabelNazwa->setText(AAboutDlg->NazwaProgramu());
    LabelWersja->setText(u"v%1"_s.arg(AAboutDlg->WersjaPliku().FileVersion));
    QFont f = LabelNazwa->font();
    // The name font shrinks one point at a time until the text fits the label or reaches 6 points.
    while (QFontMetrics(f).horizontalAdvance(LabelNazwa->text()) > LabelNazwa->width() &&
           f.pointSize() > MinNameFontSize) {
        f.setPointSize(f.pointSize() - 1);
    }
    LabelNazwa->setFont(f);

    QWidget *panel = AAboutDlg->PanelUser();
    if (!panel)
        return;
    ShapePU->show();
    FUserPanel = panel;
    FUserPanelOldP = panel->parentWidget();
    const int top = ShapePU->geometry().top();
    // The panel goes 8 px below the separator, with 8 px spare beneath it. With the separator at
    // 175 and a 100 px panel, the form becomes 291 high and the panel sits at y 183.
    PanelGlowny->resize(FormWidth, top + panel->height() + 16);
    // The old parent is remembered first, so OddajPanel can return the panel there.
    panel->setParent(PanelGlowny);
    panel->move(4, top + 8);
    panel->show();
    setFixedSize(FormWidth, PanelGlowny->height());
}

TOstrelAboutForm::~TOstrelAboutForm()
{
    // Both this destructor and done call OddajPanel. Nulling FUserPanel makes the second call do
    // nothing.
    OddajPanel();
}

void TOstrelAboutForm::OddajPanel()
{
    // The host's panel goes home, hidden, before this window and its children go away.
    if (FUserPanel) {
        FUserPanel->hide();
        FUserPanel->setParent(FUserPanelOldP);
        FUserPanel = nullptr;
    }
}

void TOstrelAboutForm::done(int r)
{
    // The panel is handed back before QDialog::done ends exec.
    OddajPanel();
    QDialog::done(r);
}

} // namespace pelmora
