/*
 * Answers message box requests, either through a replaceable handler or with a real QMessageBox
 * built from the style bits. The style word packs three fields: the low three bits choose the
 * buttons, the 0x70 bits the icon, and the 256 and 512 bits the default button. showDialog decodes
 * each field, labels the buttons in Chinese, widens the box to fit its caption and maps the
 * pressed button back to the caller's answer number. The handler is a function-local static, so a
 * test can swap it in and back out with Set_Msg_Box_Handler at any time.
 */
#include "platform/dialogs/MessageBox.h"

#include "platform/dialogs/WindowCaption.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

namespace jh {

namespace {

MsgBoxHandler& handler() {
    static MsgBoxHandler h;
    return h;
}

int showDialog(const MsgBoxRequest& r) {
    QMessageBox box(QApplication::activeWindow());
    box.setText(r.text);
    box.setWindowTitle(r.title.isEmpty() ? QApplication::applicationDisplayName() : r.title);
    // Masking with 0x70 keeps only the icon field (16, 32, 48 or 64); any other value there leaves
    // the box without an icon.
    switch (r.style & 0x70) {
    case vbCritical:
        box.setIcon(QMessageBox::Critical);
        break;
    case vbQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case vbExclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case vbInformation:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    struct Button {
        QMessageBox::StandardButton button;
        int answer;
        const char* caption; // the program speaks Chinese whatever the system locale
    };
    QList<Button> buttons;
    // The low three bits pick the buttons; 0, 6 and 7 fall to the default, a lone OK.
    switch (r.style & 0x7) {
    case vbOKCancel:
        buttons = {{QMessageBox::Ok, vbOK, "确定"}, {QMessageBox::Cancel, vbCancel, "取消"}};
        break;
    case vbAbortRetryIgnore:
        buttons = {{QMessageBox::Abort, vbAbort, "中止(&A)"},
                   {QMessageBox::Retry, vbRetry, "重试(&R)"},
                   {QMessageBox::Ignore, vbIgnore, "忽略(&I)"}};
        break;
    case vbYesNoCancel:
        buttons = {{QMessageBox::Yes, vbYes, "是(&Y)"},
                   {QMessageBox::No, vbNo, "否(&N)"},
                   {QMessageBox::Cancel, vbCancel, "取消"}};
        break;
    case vbYesNo:
        buttons = {{QMessageBox::Yes, vbYes, "是(&Y)"}, {QMessageBox::No, vbNo, "否(&N)"}};
        break;
    case vbRetryCancel:
        buttons = {{QMessageBox::Retry, vbRetry, "重试(&R)"}, {QMessageBox::Cancel, vbCancel, "取消"}};
        break;
    default:
        buttons = {{QMessageBox::Ok, vbOK, "确定"}};
        break;
    }
    QMessageBox::StandardButtons set;
    for (const auto& b : buttons)
        set |= b.button;
    box.setStandardButtons(set);
    for (const auto& b : buttons)
        box.button(b.button)->setText(QString::fromUtf8(b.caption));
    // A short text makes a narrow box whose caption the window manager cuts.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(Caption_Width(box.windowTitle(), box.font()), 0), grid->rowCount(), 0, 1,
                      grid->columnCount());
    // vbDefaultButton3 is tested first, so a style carrying both bits defaults to the third
    // button; an index past the button count, such as the third of vbYesNo, leaves Qt's own
    // default.
    const int defaultIndex = (r.style & vbDefaultButton3) ? 2 : (r.style & vbDefaultButton2) ? 1 : 0;
    if (defaultIndex < buttons.size()) box.setDefaultButton(buttons[defaultIndex].button);
    // exec gives the StandardButton pressed; closing the box another way gives a value that
    // matches none of the listed buttons.
    const auto pressed = QMessageBox::StandardButton(box.exec());
    for (const auto& b : buttons)
        if (b.button == pressed) return b.answer;
    // Closed with Escape or the window button: the cancelling answer.
    return (r.style & 0x7) == vbYesNo ? vbNo : (r.style & 0x7) == vbOKOnly ? vbOK : vbCancel;
}

} // namespace

int Msg_Box(const QString& text, int style, const QString& title) {
    const MsgBoxRequest request{text, style, title};
    // A non-empty handler answers in place of the dialog, and whatever number it gives is passed
    // on as the answer.
    if (handler()) return handler()(request);
    return showDialog(request);
}

MsgBoxHandler Set_Msg_Box_Handler(MsgBoxHandler h) {
    // The moved-from static is overwritten on the next line, and an empty replacement sends
    // Msg_Box back to the real dialog because Msg_Box tests it for emptiness.
    MsgBoxHandler previous = std::move(handler());
    handler() = std::move(h);
    return previous;
}

} // namespace jh
