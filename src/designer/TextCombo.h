#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QToolButton;

namespace jh {

// Where the parts of the value editor lie inside it, in twips: the text box
// from its top left corner, and at its right end the drop-down button of the
// list while the list has entries.
struct TextComboPlaces {
    double width = 0; // of the text box
    double textHeight = 0;
    double buttonWidth = 0;
    bool operator==(const TextComboPlaces&) const = default;
};

// The logic of the in-place value editor: a multi-line text and a pick-only
// list of values that drops down from a button at the text's right end,
// below the editor (style 0) or above it (any other style); picking an
// entry copies it into the text. The editor is the text box alone: the list
// takes no room in it. It knows nothing of widgets, so tests drive it
// alone; TextCombo shows it.
class TextComboLogic {
public:
    // The height of the list as designed: where the list goes above the
    // editor, the room it wants there.
    static constexpr double kListHeight = 300;
    // The width of the drop-down button.
    static constexpr double kButtonWidth = 240;

    // --- events, raised in the order they are declared in -------------------
    std::function<void()> onClick;  // an entry was picked, its text already in the text
    std::function<void()> onChange; // the text changed, by typing or by code
    std::function<void()> onResize; // at the end of every layout

    // --- the text -----------------------------------------------------------
    const QString& Text() const { return text_; }
    void setText(const QString& text);

    // --- the list -----------------------------------------------------------
    QString List(int index) const;
    void setList(int index, const QString& entry);
    int ListCount() const { return int(list_.size()); }
    int ListIndex() const { return listIndex_; }
    // A valid index picks that entry (text, then Change and Click); -1 picks
    // none and leaves the text.
    void setListIndex(int index);
    // Appends, or inserts at index when one is given (0 to ListCount).
    void AddItem(const QString& item, int index = -1);
    void RemoveItem(int index);
    // Empties the list; the text stays.
    void Clear();
    const QStringList& Entries() const { return list_; }

    // --- layout -------------------------------------------------------------
    // 0: the list drops below the editor; any other value: above it.
    int Style() const { return style_; }
    void setStyle(int style);
    bool List_Above() const { return style_ != 0; }
    double TextBoxHeight() const { return textBoxHeight_; }
    // Makes the control that high: the text box is all of it.
    void setTextBoxHeight(double height);
    double Width() const { return width_; }
    double Height() const { return height_; }
    // The control's new size; lays it out.
    void Resize(double width, double height);
    const TextComboPlaces& Places() const { return places_; }

private:
    void layout();
    static void raise(const std::function<void()>& event) {
        if (event) event();
    }

    QString text_;
    QStringList list_;
    int listIndex_ = -1;
    int style_ = 0;
    double textBoxHeight_ = 0;
    // The size as designed.
    double width_ = 2850;
    double height_ = 465;
    TextComboPlaces places_{2850, 465, 0};
};

// The in-place value editor (txtInput): a text box that takes several lines
// and a list of values to pick from, laid out by TextComboLogic: one control
// over the box it edits. The list drops down (ValueListPopup) from its
// button, or with Alt+Down or F4 in the text. Its signals are the events of
// the editor, declared in their order.
class TextCombo : public QWidget {
    Q_OBJECT
public:
    explicit TextCombo(QWidget* parent = nullptr);
    ~TextCombo() override;

    TextComboLogic& Logic() { return logic_; }

    QString Text() const { return logic_.Text(); }
    void setText(const QString& text);
    int SelStart() const;
    void setSelStart(int start);
    int SelLength() const;
    void setSelLength(int length);
    QString SelText() const;
    void setSelText(const QString& text);
    // 0 left, 1 right, 2 centre.
    int Alignment() const { return alignment_; }
    void setAlignment(int alignment);
    QColor ForeColor() const { return foreColor_; }
    void setForeColor(const QColor& color);
    QFont Font() const;
    void setFont(const QFont& font);
    bool MultiLine() const { return true; }
    int Style() const { return logic_.Style(); }
    void setStyle(int style);
    double TextBoxHeight() const { return logic_.TextBoxHeight(); }
    void setTextBoxHeight(double twips);
    QString List(int index) const { return logic_.List(index); }
    void setList(int index, const QString& entry);
    int ListCount() const { return logic_.ListCount(); }
    int ListIndex() const { return logic_.ListIndex(); }
    void setListIndex(int index);
    void AddItem(const QString& item, int index = -1);
    void RemoveItem(int index);
    void Clear();
    // Gives the focus to the text box when it is enabled and shown.
    void TextSetFocus();
    // Measures in the control's own font, in twips.
    double TextWidth(const QString& s) const;
    double TextHeight(const QString& s) const;
    // Places the control in twips of its parent.
    void Move_Twips(double left, double top, double width, double height);

    // Called from a KeyDown handler: the key goes no further into the text.
    void Cancel_Key() { keyCancelled_ = true; }
    // Drops the list down, when it has entries.
    void Drop_Down();

    QPlainTextEdit* textBox() const { return txtInput_; }
    QToolButton* dropButton() const { return dropButton_; }

signals:
    void Click();
    void DblClick();
    void KeyDown(int keyCode, int shift);
    void KeyPress(int keyAscii);
    void KeyUp(int keyCode, int shift);
    void MouseDown(int button, int shift, double x, double y);
    void MouseMove(int button, int shift, double x, double y);
    void MouseUp(int button, int shift, double x, double y);
    void Change();
    void Resize();
    // The focus left the control as a whole (from its text box or from its
    // list) for something outside it.
    void LostFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void placeParts();
    // A focus event that takes the focus out of the whole control.
    bool focusLeft(QEvent* event);

    TextComboLogic logic_;
    QPlainTextEdit* txtInput_ = nullptr;
    QToolButton* dropButton_ = nullptr;
    int alignment_ = 0;
    QColor foreColor_;
    // Set while the widgets are brought in line with the logic, so that
    // their own change signals are not taken for the user's.
    bool syncing_ = false;
    bool keyCancelled_ = false;
};

} // namespace jh
