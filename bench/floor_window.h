#pragma once
// The window the picker floors show on their key: a small always-on-top tool
// window titled "Floor", with about what the picker shows (a headline, a
// display's name, four buttons, a hint), built anew at each press and dropped
// at the next.

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace vantorel::bench {

inline QWidget* newFloorWindow() {
    auto* w = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    w->setWindowTitle("Floor");
    auto* rows = new QVBoxLayout(w);
    rows->addWidget(new QLabel("Send window to Space"));
    rows->addWidget(new QLabel("Display 1"));
    auto* grid = new QGridLayout;
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(QString::number(i + 1));
        b->setFixedSize(44, 44);
        grid->addWidget(b, 0, i);
    }
    rows->addLayout(grid);
    rows->addWidget(new QLabel("Esc to cancel"));
    w->setMinimumWidth(320);
    w->adjustSize();
    return w;
}

// One press: drops the shown window, or shows a new one, placed by `place`.
template <typename Place> void toggleFloorWindow(QPointer<QWidget>& shown, Place place) {
    if (shown) {
        shown->hide();
        shown->deleteLater();
        return;
    }
    QWidget* w = newFloorWindow();
    place(w);
    w->show();
    w->raise();
    w->activateWindow();
    shown = w;
}

} // namespace vantorel::bench
