// The Qt alert presenter against a real (offscreen) message box.

#include "platform/qt/qt_link_services.h"
#include "tests/support/offscreen_app.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace vantorel;
using vantorel::test::offscreenApplication;

// Read by LeakSanitizer in the sanitizer builds: fontconfig, which the
// offscreen platform loads for the message box, keeps a cache it never frees.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

TEST(QtAlertPresenterTest, ShowsAModalWarningWithBothTextsAsPlainText) {
    offscreenApplication();
    struct Seen {
        QString text, informative;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextFormat format = Qt::AutoText;
        bool modal = false;
        Qt::TextFormat informativeFormat = Qt::AutoText;
    } seen;
    bool found = false;
    // The box runs its own modal loop; look for it from inside that loop, then dismiss it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            seen = {box->text(), box->informativeText(), box->icon(), box->textFormat(),
                    box->isModal()};
            if (auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel"))
                seen.informativeFormat = label->textFormat();
            found = true;
            box->accept();
        }
    });
    poll.start(10);
    // Bound: should the box never be found, close whatever is modal so the test ends.
    QTimer::singleShot(20000, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });

    qt::QtAlertPresenter().show("Could not open the page", "'<b>Terms</b>' has no valid link",
                                AlertStyle::warning);

    ASSERT_TRUE(found);
    EXPECT_EQ(seen.text, "Could not open the page");
    EXPECT_EQ(seen.informative, "'<b>Terms</b>' has no valid link");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.informativeFormat, Qt::PlainText);
    EXPECT_TRUE(seen.modal);
}
