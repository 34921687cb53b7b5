#pragma once

#include "platform/MessageBox.h"

#include <QList>

namespace jh::test {

// Answers every message box with OK and keeps what was asked, for the
// lifetime of the object.
class MessageLog {
public:
    MessageLog() {
        previous_ = Set_Msg_Box_Handler([this](const MsgBoxRequest& r) {
            shown.append(r);
            return int(vbOK);
        });
    }
    ~MessageLog() { Set_Msg_Box_Handler(previous_); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    QList<MsgBoxRequest> shown;

private:
    MsgBoxHandler previous_;
};

} // namespace jh::test
