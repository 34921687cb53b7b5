#include "printing/ReadProgress.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace jh {

namespace {

// How long a read goes before its progress shows.
constexpr qint64 kShowAfterMs = 1000;

} // namespace

ReadProgress::ReadProgress(QWidget* owner, std::function<bool()> stopRequested)
    : owner_(owner), stopRequested_(std::move(stopRequested)) {
    clock_.start();
}

ReadProgress::~ReadProgress() = default;

QString ReadProgress::Progress_Text(const WorkProgress& progress) {
    const QString what = progress.what.isEmpty() ? QStringLiteral("数据") : progress.what;
    // A wait of a second or more is the server's, not a read going on: the
    // user sees what the time goes to, and may stop it.
    if (progress.serverWait >= 1000)
        return QStringLiteral("正在读取“%1”：等待数据库服务器回答，已等 %2 秒")
            .arg(what)
            .arg(progress.serverWait / 1000);
    if (progress.rows <= 0) return QStringLiteral("正在读取“%1”…").arg(what);
    return QStringLiteral("正在读取“%1”：已读 %2 行").arg(what).arg(progress.rows);
}

bool ReadProgress::check(const WorkProgress& progress) {
    if (!window_ && clock_.elapsed() >= kShowAfterMs && owner_) {
        window_ = std::make_unique<QProgressDialog>(owner_);
        window_->setWindowTitle(owner_->window()->windowTitle());
        // Modal to the whole program: a read at the window's opening runs
        // before the window itself is modal, and nothing else may change
        // under it meanwhile (the template window closed, say).
        window_->setWindowModality(Qt::ApplicationModal);
        window_->setCancelButtonText(QStringLiteral("停止"));
        window_->setRange(0, 0); // how many rows there are is not known before the end
        window_->setAutoClose(false);
        window_->setAutoReset(false);
        window_->setMinimumDuration(0);
        window_->setMinimumWidth(360);
        QObject::connect(window_.get(), &QProgressDialog::canceled, [this] { stopped_ = true; });
        // Placed over the middle of its owner by us: left to itself it was
        // now and then put at the screen's corner, its title off the screen.
        window_->setLabelText(Progress_Text(progress));
        window_->adjustSize();
        const QRect over = owner_->window()->geometry();
        window_->move(over.center() - window_->rect().center());
        window_->show();
    }
    if (window_) window_->setLabelText(Progress_Text(progress));
    // Before the window shows, the keys and clicks of the window under it
    // wait: a click there now would start work on rows being replaced.
    QCoreApplication::processEvents(window_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    return !stopped_ && !(stopRequested_ && stopRequested_());
}

} // namespace jh
