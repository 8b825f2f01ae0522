/*
 * Shows the model's displays and Spaces as buttons and turns clicks, digits, arrows and Enter into
 * picks. A model change queues one redraw, which compares the present values with those the
 * content was built from: if they are equal it updates counts, icon and title in place, otherwise
 * it rebuilds the widgets. A rebuild refills buttons_, title_ and icon_, which the later updates
 * and the key handling work on. The order of buttons_ is also the digits' numbering, so it has to
 * be filled display by display.
 */
#include "picker/view/picker_view.h"

#include "common/shown_text.h"
#include "spaces/view/application_icons.h"
#include "spaces/view/space_look.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace vantorel {

namespace {

using SpaceLook::TextStyle;

QLabel* label(const QString& text, TextStyle style, std::optional<QColor> color = {},
              QWidget* parent = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setFont(SpaceLook::font(style));
    // Window titles come from other applications: as plain text, markup in them is shown and not
    // interpreted.
    l->setTextFormat(Qt::PlainText);
    if (color) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, *color);
        l->setPalette(p);
    }
    return l;
}

QVBoxLayout* stack(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

SpaceButton::SpaceButton(int number, int windows, bool active, QWidget* parent)
    : QAbstractButton(parent), number_(number), active_(active) {
    setFixedSize(kSize, kSize);
    // Reached by the arrow keys, not by Tab: the picker has nothing else to tab to.
    setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addStretch();
    QLabel* n = label(QString::number(number), TextStyle::title3);
    count_ = label(QString(), TextStyle::caption2, SpaceLook::secondary(palette()));
    for (QLabel* l : {n, count_}) {
        // The labels cover part of the button: mouse events pass through them to the button
        // beneath.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(l, 0, Qt::AlignHCenter);
    }
    layout->addStretch();
    // windows_ starts at -1, so even a count of 0 differs from it and fills in the label and the
    // accessible name.
    setWindows(windows);
}

void SpaceButton::setWindows(int windows) {
    if (windows == windows_)
        return;
    windows_ = windows;
    // For button number 3, one window gives "Space 3, 1 window" and the label "1w"; none gives
    // "Space 3, 0 windows" and "0w".
    setAccessibleName(QStringLiteral("Space %1, %2 window%3")
                          .arg(number_)
                          .arg(windows)
                          .arg(windows == 1 ? "" : "s"));
    count_->setText(QString::number(windows) + "w");
}

void SpaceButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SpaceLook::paintFrame(painter, rect(), palette(), 6, active_, active_, active_ ? 0.25f : 0);
    if (hasFocus()) {
        QPen ring(palette().color(QPalette::Highlight), 2, Qt::DashLine);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 5, 5);
    }
}

// The arrows are the picker's (PickerView::keyPressEvent): a button alone
// would hand the focus to whatever widget comes next.
void SpaceButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // An ignored key event goes on to the parent widgets and so reaches PickerView.
        event->ignore();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void SpaceButton::mouseReleaseEvent(QMouseEvent* event) {
    // Set before the base class runs, because that call emits clicked and the handler made in
    // spaceButton() reads it. It is cleared afterwards so that a later click from the keyboard
    // doesn't inherit shift; the button must therefore outlive its click handler.
    shifted_ = event->modifiers() & Qt::ShiftModifier;
    QAbstractButton::mouseReleaseEvent(event);
    shifted_ = false;
}

PickerView::PickerView(std::shared_ptr<PickerModel> model, PickAction onPick, QWidget* parent,
                       int wrapWidth)
    : QWidget(parent), model_(std::move(model)), onPick_(std::move(onPick)), wrapWidth_(wrapWidth) {
    setMinimumWidth(320);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Told before each change: redraw once the event loop is back, from the
    // values then stored, once for all changes of this turn.
    observer_ = model_->observe([this] { scheduleRedraw(); });
    // content_ is still null here, so this builds everything and the buttons exist when the
    // constructor returns.
    redraw();
}

PickerView::~PickerView() {
    // The observer captures this view, and the shared model may live longer than it does.
    model_->removeObserver(observer_);
}

void PickerView::scheduleRedraw() {
    if (redrawPending_)
        return;
    redrawPending_ = true;
    // With this view as context, Qt drops the queued call if the view is destroyed first. The flag
    // is cleared before redrawing, so that a change published meanwhile queues another redraw.
    QMetaObject::invokeMethod(
        this,
        [this] {
            redrawPending_ = false;
            redraw();
        },
        Qt::QueuedConnection);
}

// Of the focused window only its presence is kept: moving from one window to another changes texts
// and the icon, while gaining or losing one adds or removes the title line and needs a rebuild.
// The wrap width is included, so a new one from setWrapWidth() rebuilds too.
PickerView::Built PickerView::built() const {
    return {model_->displays.get(), model_->activeSpace.get(), model_->focused.get().has_value(),
            model_->errorText.get(), wrapWidth_};
}

void PickerView::redraw() {
    Built now = built();
    if (content_ && now == built_) {
        for (auto& [id, button] : buttons_)
            button->setWindows(static_cast<int>(model_->windowsOn(id).size()));
        showIcon();
        if (title_) {
            const QString line = titleLine();
            if (title_->text() != line) {
                title_->setText(line);
                // The cached size hints up to this view, so that its size
                // follows before any layout has run.
                for (QWidget* w = title_->parentWidget(); w && w != this; w = w->parentWidget())
                    w->updateGeometry();
            }
        }
        return;
    }
    built_ = std::move(now);
    rebuild();
}

QString PickerView::titleLine() const {
    const auto& focused = model_->focused.get();
    // The label is needed for its font, so without one there is no line to measure.
    if (!focused || !title_)
        return {};
    // The controls go before the empty check: a title with nothing left shows as "(untitled)".
    // Longer titles are cut with an ellipsis at 600 pixels.
    QString title = QString::fromStdString(withoutBidiControls(focused->title));
    if (title.isEmpty())
        title = "(untitled)";
    return QFontMetrics(title_->font()).elidedText(SpaceLook::oneLine(title), Qt::ElideRight, 600);
}

void PickerView::showIcon() const {
    const auto& focused = model_->focused.get();
    // The icon is looked up once for each change of window, not at each redraw for new counts.
    if (!icon_ || !focused || focused->windowID == iconWindow_)
        return;
    iconWindow_ = focused->windowID;
    icon_->setPixmap(ApplicationIcons::shared().forWindow(iconWindow_, icon_->height()));
}

void PickerView::rebuild() {
    // This destroys the old buttons and labels with their parent, so the pointers to them are
    // reset at once, before anything can use them.
    delete content_;
    buttons_.clear();
    title_ = nullptr;
    icon_ = nullptr;
    // The new icon label starts empty: forgetting the window makes showIcon() fill it even when
    // the window is the same.
    iconWindow_ = 0;
    content_ = new QWidget(this);
    auto* inset = new QHBoxLayout(content_);
    inset->setContentsMargins(kInset, kInset, kInset, kInset);

    auto* body = new QWidget(content_);
    QVBoxLayout* rows = stack(body, 8);
    rows->addWidget(header(), 0, Qt::AlignLeft);
    if (const auto& error = model_->errorText.get())
        rows->addWidget(
            label(QString::fromStdString(*error), TextStyle::caption, SpaceLook::error(palette())),
            0, Qt::AlignLeft);
    const auto& displays = model_->displays.get();
    // Each row appends its buttons to buttons_, so the digits run on across displays: with four
    // Spaces on the first and three on the second, 5 picks the second display's first Space.
    for (std::size_t i = 0; i < displays.size(); ++i)
        rows->addWidget(displayRow(i, displays[i]), 0, Qt::AlignLeft);
    rows->addWidget(label("Esc to cancel", TextStyle::caption2, SpaceLook::secondary(palette())), 0,
                    Qt::AlignLeft);

    // Centred within the at least 320 wide content.
    inset->addStretch();
    inset->addWidget(body);
    inset->addStretch();
    layout()->addWidget(content_);
    focusStart();
}

void PickerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    focusStart();
}

// The keyboard starts on the active Space (else the first), shown by its ring.
void PickerView::focusStart() {
    SpaceButton* start = nullptr;
    // The first button is only the fallback until the active Space's is met. Without buttons no
    // focus is set.
    for (auto& [id, button] : buttons_)
        if (!start || id == model_->activeSpace.get())
            start = button;
    if (start)
        start->setFocus(Qt::OtherFocusReason);
}

std::vector<SpaceButton*> PickerView::buttons() const {
    std::vector<SpaceButton*> out;
    for (const auto& [id, button] : buttons_)
        out.push_back(button);
    return out;
}

void PickerView::keyPressEvent(QKeyEvent* event) {
    const bool follow = event->modifiers() & Qt::ShiftModifier;
    // Shift turns a digit into another character on most layouts: the key's
    // place tells the digit then (X and Wayland key codes 10-18 are 1-9).
    int digit = 0;
    if (event->key() >= Qt::Key_1 && event->key() <= Qt::Key_9)
        digit = event->key() - Qt::Key_0;
    else if (follow && event->nativeScanCode() >= 10 && event->nativeScanCode() <= 18)
        digit = static_cast<int>(event->nativeScanCode()) - 9;
    // Keypad digits count as well, but with Control, Alt or Meta held a digit is no pick and goes
    // on to the base class.
    const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    if (digit > 0 && plain) {
        // A digit beyond the last Space is swallowed without a pick.
        if (static_cast<std::size_t>(digit) <= buttons_.size() && onPick_)
            onPick_(buttons_[static_cast<std::size_t>(digit - 1)].first, follow);
        return;
    }
    // The size of the list stands for "no button has the focus".
    std::size_t focused = buttons_.size();
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i].second->hasFocus())
            focused = i;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down: {
        if (buttons_.empty())
            break;
        const bool back = event->key() == Qt::Key_Left || event->key() == Qt::Key_Up;
        // Up and Left step back by one, Down and Right forward by one, whatever the rows look
        // like, and the ends don't wrap: of five buttons, Right on index 4 gives min(5, 4) and
        // stays. Without a focused button the first one gets it.
        std::size_t next = 0;
        if (focused < buttons_.size())
            next = back ? (focused == 0 ? 0 : focused - 1)
                        : std::min(focused + 1, buttons_.size() - 1);
        buttons_[next].second->setFocus(Qt::TabFocusReason);
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (focused < buttons_.size() && onPick_)
            onPick_(buttons_[focused].first, follow);
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

QWidget* PickerView::header() const {
    auto* header = new QWidget;
    QVBoxLayout* lines = stack(header, 2);
    lines->addWidget(label("Send window to Space", TextStyle::headline), 0, Qt::AlignLeft);
    if (model_->focused.get()) {
        auto* line = new QWidget;
        auto* across = new QHBoxLayout(line);
        across->setContentsMargins(0, 0, 0, 0);
        across->setSpacing(4);
        title_ = label(QString(), TextStyle::caption, SpaceLook::secondary(palette()));
        // title_ must be set by now, because titleLine() measures with its font and returns
        // nothing without it.
        title_->setText(titleLine());
        icon_ = new QLabel;
        const int side = QFontMetrics(title_->font()).height();
        // Sized to the text's line height before showIcon(), which asks for a pixmap of the
        // label's height.
        icon_->setFixedSize(side, side);
        showIcon();
        across->addWidget(icon_);
        across->addWidget(title_);
        lines->addWidget(line, 0, Qt::AlignLeft);
    }
    return header;
}

QWidget* PickerView::displayRow(std::size_t index, const DisplaySpaces& display) const {
    auto* row = new QWidget;
    QVBoxLayout* lines = stack(row, 4);
    lines->addWidget(label("Display " + QString::number(SpaceManager::displayNumber(index)),
                           TextStyle::caption2, SpaceLook::secondary(palette())),
                     0, Qt::AlignLeft);
    auto* buttons = new QWidget(row);
    auto* grid = new QGridLayout(buttons);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(kButtonSpacing);
    const std::size_t perRow = buttonsPerRow();
    // perRow is at least 1, so the divisions hold; with 6 per row, index 7 lands in row 1, column
    // 1.
    for (std::size_t j = 0; j < display.spaces.size(); ++j)
        grid->addWidget(spaceButton(SpaceManager::spaceNumberOnDisplay(j), display.spaces[j]),
                        int(j / perRow), int(j % perRow));
    lines->addWidget(buttons, 0, Qt::AlignLeft);
    return row;
}

// n buttons need only n - 1 gaps, so one gap is added to the room before dividing. A width of 320
// gives 320 - 24 + 6 = 302, and 302 / 50 makes 6 buttons, which take 294 of the 296 inside the
// insets. A width too small for one button still gives 1; 0 or less gives a number no index
// reaches, hence a single row.
std::size_t PickerView::buttonsPerRow() const {
    if (wrapWidth_ <= 0)
        return std::numeric_limits<std::size_t>::max();
    const int room = wrapWidth_ - 2 * kInset + kButtonSpacing;
    return std::size_t(std::max(1, room / (SpaceButton::kSize + kButtonSpacing)));
}

QWidget* PickerView::spaceButton(int number, const SpaceInfo& space) const {
    const int windows = static_cast<int>(model_->windowsOn(space.id).size());
    auto* button = new SpaceButton(number, windows, space.id == model_->activeSpace.get());
    const CGSSpaceID id = space.id;
    buttons_.emplace_back(id, button);
    // The handler holds its own copies of the action and the id, so a click relies on neither the
    // view's member nor the model's list.
    PickAction onPick = onPick_;
    QObject::connect(button, &QAbstractButton::clicked, button, [onPick, id, button] {
        if (onPick)
            onPick(id, button->shifted_);
    });
    return button;
}

} // namespace vantorel
