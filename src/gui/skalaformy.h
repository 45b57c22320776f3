// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

class QWidget;

namespace pelmora {

// The program's window scale, 50 to 400 percent, and the rescaling of its windows.
class TGlobalnaSkalaFormy final
{
public:
    TGlobalnaSkalaFormy() = default;
    Q_DISABLE_COPY_MOVE(TGlobalnaSkalaFormy)

    [[nodiscard]] quint16 Skala() const { return FSkala; }
    // Clamps the value, then brings every window back to 100 % and on to the new scale
    // (the scale dialog excepted) and tells each window's storage components.
    void SetSkala(quint16 value);
    // Brings one window to the current scale (a window created after the scale was set).
    void SkalujOkno(QWidget *f);

    [[nodiscard]] static quint16 Ogranicz(int value);

private:
    quint16 FSkala = 100;
    quint16 FSkalaOld = 100;
};

// The one instance of the program.
TGlobalnaSkalaFormy &GlobalnaSkalaFormy();

// Scales a window by M/D: its size and size limits, the geometry of children that no layout
// places, layout margins and spacing, and fonts (the window's and every explicitly sized one).
void SkalujWidget(QWidget *window, int M, int D);

// The scale a window currently has, in percent (100 until it was scaled).
[[nodiscard]] int SkalaOkna(const QWidget *window);

} // namespace pelmora
