// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace pelmora::test {

// With PELMORA_SCREENSHOT_DIR set (scripts/screenshots.sh runs the widget tests on a virtual
// display with a window manager), saves the window as the screen shows it, frame included, as
// <dir>/<name>.png. Without it, does nothing, so the same tests run offscreen in CI.
inline void saveScreenshot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("PELMORA_SCREENSHOT_DIR");
    if (dir.isEmpty() || !w)
        return;
    QWidget *window = w->window();
    if (!window->isVisible()) {
        window->show();
    }
    (void)QTest::qWaitForWindowExposed(window);
    // Let the window manager place the frame and the window repaint.
    QTest::qWait(300);
    QApplication::processEvents();
    QDir().mkpath(dir);
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect frame = window->frameGeometry();
    QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (shot.isNull())
        shot = window->grab();
    shot.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace pelmora::test
