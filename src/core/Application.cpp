#include "core/Application.h"

#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"

namespace jh {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        Report_Unhandled_Error(std::current_exception());
        return false;
    }
}

void Report_Unhandled_Error(std::exception_ptr error) {
    static bool reporting = false;
    if (reporting || !error) return;
    reporting = true;
    try {
        try {
            std::rethrow_exception(error);
        } catch (const DbError& e) {
            Msg_Box(e.description(), vbOKOnly | vbCritical, QStringLiteral("错误号：%1").arg(e.number()));
        } catch (const std::exception& e) {
            Msg_Box(QString::fromUtf8(e.what()), vbOKOnly | vbCritical, QStringLiteral("错误"));
        } catch (...) {
            Msg_Box(QStringLiteral("未知错误"), vbOKOnly | vbCritical, QStringLiteral("错误"));
        }
    } catch (...) {
        // The message box itself failed: nothing is left to tell the user
        // with, and the error must not leave the event loop either.
    }
    reporting = false;
}

} // namespace jh
