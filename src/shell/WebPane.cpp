#include "shell/WebPane.h"

#include "core/AppState.h"
#include "core/Settings.h"

#include <QLabel>
#include <QStackedLayout>

#ifdef JH_HAVE_WEBENGINE
#include <QWebEngineView>
#include <unistd.h>
#endif

namespace jh {

namespace {

QString setupValue(const char* key) {
    return Read_Ini(App().OptionsIniFile, QStringLiteral("Setup"), QString::fromLatin1(key)).trimmed();
}

// The service address without trailing slashes, or empty when it is not a
// web address: the panes must not open local files or other schemes.
QString serviceBase(const QString& host) {
    const QString text = host.trimmed();
    if (text.isEmpty()) return QString();
    const QUrl url = QUrl::fromUserInput(text);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return QString();
    QString base = url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded);
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

} // namespace

QString Web_Service_Host() {
    return setupValue("ServiceHost");
}

QString Chat_Nickname() {
    const QString nick = setupValue("ChatNick");
    return nick.isEmpty() ? App().CurOperator : nick;
}

QUrl Chat_Page_Url(const QString& host, const QString& nickname) {
    const QString base = serviceBase(host);
    if (base.isEmpty()) return QUrl();
    return QUrl(base + QStringLiteral("/dxq/chat?nick=") +
                    QString::fromLatin1(QUrl::toPercentEncoding(nickname)),
                QUrl::StrictMode);
}

QUrl Message_Board_Url(const QString& host) {
    const QString base = serviceBase(host);
    if (base.isEmpty()) return QUrl();
    return QUrl(base + QStringLiteral("/dxq/msg/index.asp"), QUrl::StrictMode);
}

WebPane::WebPane(QWidget* parent) : QWidget(parent) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    blank_ = new QLabel(this);
    blank_->setAutoFillBackground(true);
    blank_->setBackgroundRole(QPalette::Base);
    blank_->setAlignment(Qt::AlignCenter);
    blank_->setTextFormat(Qt::PlainText);
    blank_->setWordWrap(true);
    stack_->addWidget(blank_);
}

WebPane::~WebPane() = default;

void WebPane::navigate(const QUrl& url) {
    if (url.isEmpty() || !url.isValid()) return;
    url_ = url;
#ifdef JH_HAVE_WEBENGINE
    if (!browser_) {
        // The browser engine refuses to start for the superuser unless its
        // own sandbox is switched off.
        if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        browser_ = new QWebEngineView(this);
        stack_->addWidget(browser_);
    }
    static_cast<QWebEngineView*>(browser_)->load(url);
    stack_->setCurrentWidget(browser_);
#else
    // Built without a browser engine: the pane names the page it would show.
    blank_->setText(url.toString());
#endif
}

} // namespace jh
