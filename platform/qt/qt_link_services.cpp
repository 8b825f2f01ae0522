#include "platform/qt/qt_link_services.h"

#include "common/app_info.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QUrl>

namespace vantorel::qt {

bool QtUrlOpener::open(const std::string& url) {
    const QUrl qurl(QString::fromStdString(url), QUrl::StrictMode);
    // The desktop's handler (xdg-open and friends) gets the URL as one argument.
    return qurl.isValid() && QDesktopServices::openUrl(qurl);
}

void QtAlertPresenter::show(const std::string& messageText, const std::string& informativeText,
                            AlertStyle style) {
    QMessageBox box;
    switch (style) {
    case AlertStyle::warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case AlertStyle::informational:
        box.setIcon(QMessageBox::Information);
        break;
    case AlertStyle::critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    box.setWindowTitle(QString::fromUtf8(kProductName));
    // Plain text: a page title or address must not be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(messageText));
    const QString informative = QString::fromStdString(informativeText);
    box.setInformativeText(informative);
    // The informative text has no format setter: set it on its label, or
    // escape the text where the label cannot be found.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    else
        box.setInformativeText(QStringLiteral("<p>") + informative.toHtmlEscaped() +
                               QStringLiteral("</p>"));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

} // namespace vantorel::qt
