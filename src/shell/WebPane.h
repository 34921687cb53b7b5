#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace jh {

// The address of the program's web service (chat page, message board): the
// options file [Setup] "ServiceHost". Empty when none is configured.
QString Web_Service_Host();
// The user's chat nickname: [Setup] "ChatNick", or the logged-in operator
// when that is blank.
QString Chat_Nickname();

// The chat page: the service address, the path "/dxq/chat?nick=" and the
// nickname percent-encoded as UTF-8. Empty when the address is blank or not
// an http or https address (a bare host is taken as http).
QUrl Chat_Page_Url(const QString& host, const QString& nickname);
// The message-board page: the service address and "/dxq/msg/index.asp".
QUrl Message_Board_Url(const QString& host);

// A pane that shows a web page. The browser engine is started only when a
// page is first loaded, so a pane that is never given an address costs
// nothing; until then, and for an empty address, it stays blank.
class WebPane : public QWidget {
    Q_OBJECT
public:
    explicit WebPane(QWidget* parent = nullptr);
    ~WebPane() override;

    // Loads the page; an empty address loads nothing.
    void navigate(const QUrl& url);
    // The last address loaded.
    QUrl url() const { return url_; }
    bool hasBrowser() const { return browser_ != nullptr; }

private:
    QStackedLayout* stack_ = nullptr;
    QLabel* blank_ = nullptr;
    QWidget* browser_ = nullptr;
    QUrl url_;
};

} // namespace jh
