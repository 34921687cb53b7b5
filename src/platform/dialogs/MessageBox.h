#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace jh {

// Buttons, icons and answers of the program's message boxes, numbered as the
// callers expect them.
enum MsgBoxStyle {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbAbortRetryIgnore = 2,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
    vbDefaultButton2 = 256,
    vbDefaultButton3 = 512,
};
enum MsgBoxResult { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

struct MsgBoxRequest {
    QString text;
    int style = vbOKOnly;
    QString title; // empty: the application's title
};

using MsgBoxHandler = std::function<int(const MsgBoxRequest&)>;

// Shows a modal message box and gives the button pressed. Every message box of
// the program goes through here, so tests can answer them.
int Msg_Box(const QString& text, int style = vbOKOnly, const QString& title = QString());

// Replaces the function that answers message boxes; gives the previous one.
// An empty handler puts the real dialog back.
MsgBoxHandler Set_Msg_Box_Handler(MsgBoxHandler handler);

} // namespace jh
