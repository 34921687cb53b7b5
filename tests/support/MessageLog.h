#pragma once

#include "platform/dialogs/MessageBox.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace jh::test {

// Answers the message boxes of a test and keeps what was asked, for the
// lifetime of the object: with the answers queued in `answers` first; when
// none is left, a Yes/No question with Yes and every other box with OK.
// `onShown`, when set, sees each box as it is shown (the window behind it
// as it stands then).
class MessageLog {
public:
    MessageLog() {
        previous_ = Set_Msg_Box_Handler([this](const MsgBoxRequest& r) {
            shown.append(r);
            if (onShown) onShown(r);
            if (!answers.isEmpty()) return answers.takeFirst();
            return (r.style & 7) == vbYesNo ? int(vbYes) : int(vbOK);
        });
    }
    ~MessageLog() { Set_Msg_Box_Handler(previous_); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    QStringList texts() const {
        QStringList t;
        for (const MsgBoxRequest& r : shown)
            t << r.text;
        return t;
    }

    QList<MsgBoxRequest> shown;
    QList<int> answers;
    std::function<void(const MsgBoxRequest&)> onShown;

private:
    MsgBoxHandler previous_;
};

} // namespace jh::test
