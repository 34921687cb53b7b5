/*
 * Builds the about box and works out the texts and links it shows. The constructor lays out the
 * icon, title, version, distributor and two link labels, and fills them from App() and the service
 * settings. The dialog filters the link labels' left-button releases and turns them into
 * lblWeb_Click or lblMail_Click. Those two make URLs from the configured addresses with
 * Service_Web_Url and Service_Mail_Url and hand them to the desktop.
 */
#include "shell/frmAbout.h"

#include "core/AppState.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/dialogs/WindowCaption.h"
#include "shell/frmSplash.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>

namespace jh {

// Example: "2.5" gives "2.5.0"; "1.x.3.9" gives "1.0.3", because a part that is not a number
// counts as 0 and a fourth part is dropped.
QString Program_Version_Text() {
    const QStringList parts = QCoreApplication::applicationVersion().split(u'.');
    QStringList numbers;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int n = i < parts.size() ? parts[i].toInt(&ok) : 0;
        numbers << QString::number(ok ? n : 0);
    }
    return numbers.join(u'.');
}

QUrl Service_Web_Url(const QString& address) {
    const QString text = address.trimmed();
    if (text.isEmpty()) return QUrl();
    // fromUserInput gives a bare host such as "example.org" the http scheme.
    QUrl url = QUrl::fromUserInput(text);
    // Only a web page: the label must not become a way to open local files
    // or start programs through their handlers.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return QUrl();
    return url;
}

QUrl Service_Mail_Url(const QString& address) {
    const QString text = address.trimmed();
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(text);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("zezu"));
    url.setQuery(query);
    return url;
}

frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    // Falls back to Program_Icon when the application has no window icon of its own.
    const QIcon icon = QApplication::windowIcon().isNull() ? Program_Icon() : QApplication::windowIcon();
    setWindowIcon(icon);

    auto* picIcon = new QLabel(this);
    picIcon->setPixmap(icon.pixmap(32, 32));
    picIcon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    lblTitle_ = new QLabel(this);
    QFont titleFont(QStringLiteral("宋体"));
    titleFont.setPointSizeF(14.25);
    titleFont.setBold(true);
    lblTitle_->setFont(titleFont);
    lblVersion_ = new QLabel(this);
    lblSaler_ = new QLabel(this);
    lblWeb_ = new QLabel(this);
    lblMail_ = new QLabel(this);
    for (QLabel* label : {lblTitle_, lblVersion_, lblSaler_, lblWeb_, lblMail_})
        label->setTextFormat(Qt::PlainText);
    for (QLabel* link : {lblWeb_, lblMail_}) {
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(QStringLiteral("color: #0645ad;"));
        // The dialog watches these labels; eventFilter turns their clicks into the click methods.
        link->installEventFilter(this);
    }

    cmdOK_ = new QPushButton(QStringLiteral("确定"), this);
    cmdOK_->setDefault(true);
    connect(cmdOK_, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(lblTitle_);
    texts->addWidget(lblVersion_);
    texts->addSpacing(8);
    texts->addWidget(lblSaler_);
    texts->addWidget(lblWeb_);
    texts->addWidget(lblMail_);
    auto* top = new QHBoxLayout;
    top->addWidget(picIcon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    lblSaler_->setText(Setup_Saler());
    lblTitle_->setText(App().AppTitle);
    setWindowTitle(QStringLiteral("关于 ") + App().AppTitle);
    lblVersion_->setText(QStringLiteral("版本 ") + Program_Version_Text());
    lblWeb_->setText(QStringLiteral("公司网站：") + Service_Web_Address());
    lblMail_->setText(QStringLiteral("电子信箱：") + Service_Mail_Address());

    // A fixed frame as wide as its contents, and no narrower than its
    // caption: a window manager shortens a caption that does not fit.
    const QSize hint = sizeHint();
    // The height stays at the layout's hint; only the width may grow.
    setFixedSize(std::max(hint.width(), Caption_Width(windowTitle(), font())), hint.height());
}

bool frmAbout::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == lblWeb_) {
            lblWeb_Click();
            // The release is consumed here, so the label does not handle it again.
            return true;
        }
        if (watched == lblMail_) {
            lblMail_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmAbout::lblWeb_Click() {
    const QUrl url = Service_Web_Url(Service_Web_Address());
    // An address that is not an http or https one gives an empty, invalid URL, so nothing is
    // opened.
    if (url.isValid()) QDesktopServices::openUrl(url);
}

void frmAbout::lblMail_Click() {
    const QUrl url = Service_Mail_Url(Service_Mail_Address());
    // openUrl reports failure when the desktop has no mail handler, and the user is told so.
    if (!QDesktopServices::openUrl(url))
        Msg_Box(QStringLiteral("您的OutLook没有配置好"), vbOKOnly, QStringLiteral("不能发送电子邮件"));
}

} // namespace jh
