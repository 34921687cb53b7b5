#include "core/Application.h"

#include "core/FileInUse.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"

#include <QMetaObject>

#include <atomic>
#include <memory>

namespace jh {

namespace {

// An error message queued or on the screen. Events may fail in other
// threads too; their messages go to the user-interface thread.
std::atomic<bool> reporting{false};

void showError(const std::exception_ptr& error) {
    try {
        try {
            std::rethrow_exception(error);
        } catch (const DbError& e) {
            // A file another program holds is told in the one wording every
            // action uses, not in the engine's.
            Report_Db_Error(e, vbOKOnly | vbCritical, QStringLiteral("错误号：%1").arg(e.number()));
        } catch (const std::exception& e) {
            Msg_Box(QString::fromUtf8(e.what()), vbOKOnly | vbCritical, QStringLiteral("错误"));
        } catch (...) {
            Msg_Box(QStringLiteral("未知错误"), vbOKOnly | vbCritical, QStringLiteral("错误"));
        }
    } catch (...) {
        // The message box itself failed: nothing is left to tell the user
        // with, and the error must not leave the event loop either.
    }
}

} // namespace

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
    if (!error || reporting.exchange(true)) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        showError(error);
        reporting = false;
        return;
    }
    // The mark goes with the queued call, also when the call is dropped
    // unrun because the application ends first.
    struct Pending {
        ~Pending() { reporting = false; }
    };
    QMetaObject::invokeMethod(
        app, [error, pending = std::make_shared<Pending>()] { showError(error); }, Qt::QueuedConnection);
}

} // namespace jh
