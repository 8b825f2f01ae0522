#pragma once
// The picker's content: a header naming the window to move (its
// application's icon and its title), the error line,
// the Space buttons of each display (in rows that wrap) and a hint. Everything shown is read
// from the model; the view redraws whenever the model publishes.

#include "picker/picker_model.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorel {

// One Space: its number on its display over its window count, in a rounded
// frame that is filled and drawn in the accent colour for the active Space.
class SpaceButton : public QAbstractButton {
  public:
    static constexpr int kSize = 44;

    SpaceButton(int number, int windows, bool active, QWidget* parent = nullptr);
    bool active() const { return active_; }
    // The window count shown and named.
    void setWindows(int windows);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    friend class PickerView;
    int number_;
    bool shifted_ = false; // the click that picks it held shift
    int windows_ = -1;
    bool active_;
    QLabel* count_ = nullptr;
};

class PickerView : public QWidget {
  public:
    // `follow`: the user asked to go along with the window (shift held).
    using PickAction = std::function<void(CGSSpaceID, bool follow)>;

    // A display's Space buttons wrap into rows no wider than `wrapWidth`
    // (the content's insets included); 0 keeps each display on one row.
    PickerView(std::shared_ptr<PickerModel> model, PickAction onPick, QWidget* parent = nullptr,
               int wrapWidth = 0);
    ~PickerView() override;
    PickerView(const PickerView&) = delete;
    PickerView& operator=(const PickerView&) = delete;

    // Redraws from the model at once: new counts and a new window title only
    // change texts; anything else rebuilds the content.
    void redraw();
    // Takes effect at the next redraw.
    void setWrapWidth(int wrapWidth) { wrapWidth_ = wrapWidth; }
    // The Space buttons of every display, in the order the digits number them.
    std::vector<SpaceButton*> buttons() const;

  protected:
    // 1-9 pick the Space of that number; the arrows move the focus through
    // the buttons, Enter picks the focused one; shift follows the window.
    void keyPressEvent(QKeyEvent* event) override;
    // The panel's view is made before its opening and moved into the panel:
    // the keyboard's start is set again when it shows.
    void showEvent(QShowEvent* event) override;

  private:
    void focusStart();
    void scheduleRedraw();
    void rebuild();
    // What the content was built from, but for the counts.
    struct Built {
        std::vector<DisplaySpaces> displays;
        CGSSpaceID active = 0;
        bool focused = false;
        std::optional<std::string> error;
        int wrapWidth = 0;
        bool operator==(const Built&) const = default;
    };
    // The focused window's title as the header shows it.
    QString titleLine() const;
    // Gives the title line the icon of the focused window's application.
    void showIcon() const;
    Built built() const;
    QWidget* header() const;
    QWidget* displayRow(std::size_t index, const DisplaySpaces& display) const;
    QWidget* spaceButton(int number, const SpaceInfo& space) const;
    std::size_t buttonsPerRow() const;

    static constexpr int kInset = 12;
    static constexpr int kButtonSpacing = 6;

    std::shared_ptr<PickerModel> model_;
    PickAction onPick_;
    int wrapWidth_ = 0;
    ObservableModel::ObserverID observer_ = 0;
    QWidget* content_ = nullptr;
    Built built_;
    // The content's buttons with their Spaces, for new counts.
    mutable std::vector<std::pair<CGSSpaceID, SpaceButton*>> buttons_;
    mutable QLabel* title_ = nullptr;
    mutable QLabel* icon_ = nullptr;
    mutable CGWindowID iconWindow_ = 0; // whose application icon_ shows
    bool redrawPending_ = false;
};

} // namespace vantorel
