/*
 * A single text box with an optional drop-down list for the design canvas. TextComboLogic holds
 * the text, the list, the picked index and the places of the text area and button in twips, with
 * no widget, and reports through onChange, onClick and onResize. TextCombo wraps a QPlainTextEdit
 * and a QToolButton, turns those callbacks into Qt signals and places its parts, and turns key,
 * mouse and focus events of the text part into the control's own events with twips coordinates.
 * The syncing_ flag keeps the text edit and the logic from writing each other's changes back in a
 * loop.
 */
#include "designer/TextCombo.h"

#include "designer/PaperLayout.h"
#include "designer/vyqControl.h"
#include "platform/widgets/ValueListPopup.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>

#include <algorithm>

namespace jh {

// ---------------------------------------------------------------------------
// TextComboLogic

void TextComboLogic::setText(const QString& text) {
    // Setting the same text raises no Change.
    if (text == text_) return;
    text_ = text;
    raise(onChange);
}

QString TextComboLogic::List(int index) const {
    // An index outside the list gives an empty text.
    return index >= 0 && index < list_.size() ? list_.at(index) : QString();
}

void TextComboLogic::setList(int index, const QString& entry) {
    if (index >= 0 && index < list_.size()) list_[index] = entry;
}

void TextComboLogic::setListIndex(int index) {
    // An index outside the list clears the pick and raises neither Change nor Click.
    if (index < 0 || index >= list_.size()) {
        listIndex_ = -1;
        return;
    }
    listIndex_ = index;
    // The entry becomes the text (Change only if it differs), then Click is raised every time.
    setText(list_.at(index));
    raise(onClick);
}

void TextComboLogic::AddItem(const QString& item, int index) {
    // Only the first entry changes the layout, since it brings the button: layout is called then.
    const bool wasEmpty = list_.isEmpty();
    if (index < 0 || index > list_.size()) {
        list_.append(item);
    } else {
        list_.insert(index, item);
        // An insert at or before the picked entry moves the pick along: picked 2, insert at 1,
        // picked 3.
        if (listIndex_ >= index) ++listIndex_;
    }
    // The first entry brings the button.
    if (wasEmpty) layout();
}

void TextComboLogic::RemoveItem(int index) {
    if (index < 0 || index >= list_.size()) return;
    list_.removeAt(index);
    // Removing the picked entry clears the pick; removing one before it moves the pick back by
    // one.
    if (listIndex_ == index)
        listIndex_ = -1;
    else if (listIndex_ > index)
        --listIndex_;
    // Removing the last entry hides the button again.
    if (list_.isEmpty()) layout();
}

void TextComboLogic::Clear() {
    const bool hadEntries = !list_.isEmpty();
    list_.clear();
    listIndex_ = -1;
    if (hadEntries) layout();
}

void TextComboLogic::setStyle(int style) {
    style_ = style;
    layout();
}

void TextComboLogic::setTextBoxHeight(double height) {
    height_ = height;
    layout();
}

void TextComboLogic::Resize(double width, double height) {
    width_ = width;
    height_ = height;
    layout();
}

void TextComboLogic::layout() {
    // A negative size cannot be given: such a size keeps the last places.
    if (width_ >= 0) {
        // The button takes at most the whole width: a box narrower than kButtonWidth is all button
        // and no text.
        places_.buttonWidth = list_.isEmpty() ? 0 : std::min(kButtonWidth, width_);
        places_.width = width_ - places_.buttonWidth;
    }
    if (height_ >= 0) places_.textHeight = height_;
    textBoxHeight_ = places_.textHeight;
    // onResize is raised on every layout call, even when nothing moved.
    raise(onResize);
}

// ---------------------------------------------------------------------------
// TextCombo

TextCombo::TextCombo(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    txtInput_ = new QPlainTextEdit(this);
    txtInput_->setFrameShape(QFrame::NoFrame);
    txtInput_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtInput_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtInput_->setTabChangesFocus(true);
    // The button keeps the focus in the text: pressing it is no leaving.
    dropButton_ = new QToolButton(this);
    dropButton_->setObjectName(QStringLiteral("ValueListButton"));
    // With no focus of its own, the button leaves the focus in the text while it is pressed.
    dropButton_->setFocusPolicy(Qt::NoFocus);
    dropButton_->setIcon(Drop_Down_Icon(dropButton_->palette()));
    dropButton_->hide();
    setFocusProxy(txtInput_);
    // Keys and focus arrive at the text edit, mouse events at its viewport, so both are watched.
    txtInput_->installEventFilter(this);
    txtInput_->viewport()->installEventFilter(this);
    foreColor_ = palette().color(QPalette::WindowText);

    logic_.onChange = [this] {
        // The logic's text is pushed into the edit only when it differs and the change did not
        // come from the edit.
        if (!syncing_ && txtInput_->toPlainText() != logic_.Text()) {
            syncing_ = true;
            txtInput_->setPlainText(logic_.Text());
            // setPlainText resets the block format, so the alignment is applied again.
            setAlignment(alignment_);
            syncing_ = false;
        }
        emit Change();
    };
    logic_.onClick = [this] { emit Click(); };
    logic_.onResize = [this] {
        placeParts();
        emit Resize();
    };
    connect(txtInput_, &QPlainTextEdit::textChanged, this, [this] {
        if (syncing_) return;
        syncing_ = true;
        // syncing_ keeps onChange from writing the typed text back into the edit.
        logic_.setText(txtInput_->toPlainText());
        syncing_ = false;
    });
    connect(dropButton_, &QToolButton::pressed, this, &TextCombo::Drop_Down);
    // The logic's size starts from the widget's pixels.
    logic_.Resize(Canvas_Twips(width()), Canvas_Twips(height()));
}

TextCombo::~TextCombo() {
    // The parts' signals must not reach a half-destroyed control.
    logic_.onChange = nullptr;
    logic_.onClick = nullptr;
    logic_.onResize = nullptr;
    txtInput_->disconnect(this);
    dropButton_->disconnect(this);
}

void TextCombo::Drop_Down() {
    // The press that opens the list has its release taken by the list.
    dropButton_->setDown(false);
    // Nothing drops with an empty list or a hidden control.
    if (logic_.ListCount() == 0 || !isVisible()) return;
    auto* popup = ValueListPopup::Drop_Down(this, rect(), dropButton_->geometry(), logic_.Entries(),
                                            logic_.List_Above() ? ValueListPopup::Side::Above
                                                                : ValueListPopup::Side::Below);
    connect(popup, &ValueListPopup::picked, this, [this](int row, const QString&) {
        // A pick of the entry already picked still copies it again.
        logic_.setListIndex(-1);
        logic_.setListIndex(row);
    });
}

void TextCombo::setText(const QString& text) {
    logic_.setText(text);
}

int TextCombo::SelStart() const {
    const QTextCursor cursor = txtInput_->textCursor();
    return cursor.selectionStart();
}

void TextCombo::setSelStart(int start) {
    QTextCursor cursor = txtInput_->textCursor();
    // The start is clamped to the text: 9 in a 5-character text gives 5.
    cursor.setPosition(qBound(0, start, int(logic_.Text().size())));
    txtInput_->setTextCursor(cursor);
}

int TextCombo::SelLength() const {
    const QTextCursor cursor = txtInput_->textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

void TextCombo::setSelLength(int length) {
    QTextCursor cursor = txtInput_->textCursor();
    const int start = cursor.selectionStart();
    cursor.setPosition(start);
    // The selection is anchored at its start and its end clamped to the text: start 3, length 10,
    // text of 5 selects 3 to 5; a negative length selects nothing.
    cursor.setPosition(qBound(start, start + length, int(logic_.Text().size())), QTextCursor::KeepAnchor);
    txtInput_->setTextCursor(cursor);
}

QString TextCombo::SelText() const {
    // Qt reports line breaks in a selection as U+2029; they are given back as '\n'.
    return txtInput_->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

void TextCombo::setSelText(const QString& text) {
    txtInput_->textCursor().insertText(text);
}

void TextCombo::setAlignment(int alignment) {
    alignment_ = alignment;
    // 1 right, 2 centred, any other value left, including 3.
    const Qt::Alignment align = alignment == 1   ? Qt::AlignRight
                                : alignment == 2 ? Qt::AlignHCenter
                                                 : Qt::AlignLeft;
    QTextCursor cursor(txtInput_->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(align);
    // syncing_ is raised around the format change in case it reports a text change, and restored
    // rather than cleared, so a call made inside onChange keeps it up.
    const bool was = syncing_;
    syncing_ = true;
    cursor.mergeBlockFormat(format);
    syncing_ = was;
}

void TextCombo::setForeColor(const QColor& color) {
    // foreColor_ is stored; only the edit's Text colour is changed.
    foreColor_ = color;
    QPalette p = txtInput_->palette();
    p.setColor(QPalette::Text, color);
    txtInput_->setPalette(p);
}

QFont TextCombo::Font() const {
    // The font is the edit's; TextWidth and TextHeight measure with the control's own font.
    return txtInput_->font();
}

void TextCombo::setFont(const QFont& font) {
    txtInput_->setFont(font);
}

void TextCombo::setStyle(int style) {
    logic_.setStyle(style);
}

void TextCombo::setTextBoxHeight(double twips) {
    logic_.setTextBoxHeight(twips);
    // The widget's height follows the text height, in canvas pixels.
    resize(width(), Canvas_Pixels(logic_.Height()));
}

void TextCombo::setList(int index, const QString& entry) {
    logic_.setList(index, entry);
}

void TextCombo::setListIndex(int index) {
    logic_.setListIndex(index);
}

void TextCombo::AddItem(const QString& item, int index) {
    logic_.AddItem(item, index);
}

void TextCombo::RemoveItem(int index) {
    logic_.RemoveItem(index);
}

void TextCombo::Clear() {
    logic_.Clear();
}

void TextCombo::TextSetFocus() {
    // The focus goes to the text only when it is enabled and shown.
    if (txtInput_->isEnabled() && txtInput_->isVisibleTo(this)) txtInput_->setFocus();
}

double TextCombo::TextWidth(const QString& s) const {
    return Canvas_Twips(QFontMetricsF(QWidget::font()).horizontalAdvance(s));
}

double TextCombo::TextHeight(const QString& s) const {
    const QFontMetricsF metrics(QWidget::font());
    // Lines are newlines plus one: "a\nb" is two lines high.
    const qsizetype lines = qMax<qsizetype>(1, s.count(QLatin1Char('\n')) + 1);
    return Canvas_Twips(metrics.lineSpacing() * double(lines));
}

void TextCombo::Move_Twips(double left, double top, double width, double height) {
    // The logic is sized first, so the resizeEvent that setGeometry brings finds matching pixels
    // and keeps the twips as given.
    logic_.Resize(width, height);
    setGeometry(Canvas_Pixels(left), Canvas_Pixels(top), Canvas_Pixels(width), Canvas_Pixels(height));
}

void TextCombo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const double w = Canvas_Twips(width());
    const double h = Canvas_Twips(height());
    // Sizes given in twips stay as given; only a size from elsewhere is read
    // back from the pixels.
    if (Canvas_Pixels(logic_.Width()) != width() || Canvas_Pixels(logic_.Height()) != height())
        logic_.Resize(w, h);
}

void TextCombo::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    txtInput_->setFocus();
}

void TextCombo::placeParts() {
    const TextComboPlaces& p = logic_.Places();
    // The button's width is the total's pixels minus the text's, so the two parts fill the total
    // pixel width with no rounding gap.
    const int textWidth = Canvas_Pixels(p.width);
    const int height = Canvas_Pixels(p.textHeight);
    txtInput_->setGeometry(0, 0, textWidth, height);
    dropButton_->setGeometry(textWidth, 0, Canvas_Pixels(p.width + p.buttonWidth) - textWidth, height);
    dropButton_->setVisible(p.buttonWidth > 0);
}

bool TextCombo::focusLeft(QEvent* event) {
    // The control loses the focus as a whole only: the list's popup opening
    // is no loss.
    if (event->type() != QEvent::FocusOut) return false;
    if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason) return false;
    QWidget* next = QApplication::focusWidget();
    // Focus counts as lost only when it went to no widget or to one outside this control.
    return !(next && (next == this || isAncestorOf(next)));
}

bool TextCombo::eventFilter(QObject* watched, QEvent* event) {
    const bool text = watched == txtInput_ || watched == txtInput_->viewport();
    if (!text) return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // keyCancelled_ is cleared before KeyDown, so a KeyDown handler that sets it swallows the
        // key.
        keyCancelled_ = false;
        emit KeyDown(Runtime_Key_Code(key->key()), Shift_Mask(key->modifiers()));
        if (keyCancelled_) return true;
        // The list drops down as a combo box's does.
        if ((key->key() == Qt::Key_F4 && key->modifiers() == Qt::NoModifier) ||
            (key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier)) {
            Drop_Down();
            return true;
        }
        // Printable characters raise KeyPress with their code and Enter raises 13; other control
        // keys raise no KeyPress.
        if (!key->text().isEmpty() && key->text().at(0).unicode() >= 32)
            emit KeyPress(key->text().at(0).unicode());
        else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            emit KeyPress(13);
        break;
    }
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        emit KeyUp(Runtime_Key_Code(key->key()), Shift_Mask(key->modifiers()));
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        if (watched != txtInput_->viewport()) break;
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A move reports every button held; a press or release reports only the button that
        // changed.
        const int button = Button_Mask(
            event->type() == QEvent::MouseMove ? mouse->buttons() : Qt::MouseButtons(mouse->button()));
        const int shift = Shift_Mask(mouse->modifiers());
        // Coordinates are relative to the text's viewport.
        const QPointF at = mouse->position();
        const double x = Canvas_Twips(at.x());
        const double y = Canvas_Twips(at.y());
        if (event->type() == QEvent::MouseButtonPress)
            emit MouseDown(button, shift, x, y);
        else if (event->type() == QEvent::MouseMove)
            emit MouseMove(button, shift, x, y);
        else
            emit MouseUp(button, shift, x, y);
        break;
    }
    case QEvent::MouseButtonDblClick:
        if (watched == txtInput_->viewport()) emit DblClick();
        break;
    case QEvent::FocusOut:
        if (watched == txtInput_ && focusLeft(event)) emit LostFocus();
        break;
    default:
        break;
    }
    // The events still reach the edit, except a cancelled key or a list drop.
    return false;
}

} // namespace jh
