#pragma once

#include <QDialog>
#include <QFont>
#include <QString>
#include <QUrl>

class QLabel;
class QPushButton;

namespace jh {

// The program's version as "major.minor.revision", missing parts as 0.
QString Program_Version_Text();

// The address the web label opens: the configured address when it is a web
// address (a bare host is taken as http), otherwise an empty URL.
QUrl Service_Web_Url(const QString& address);
// The mail link: "mailto:" the address with the subject "zezu". The address
// is one part of the link, so a "?" or "&" in it adds no header.
QUrl Service_Mail_Url(const QString& address);

// The about box of the help menu: title, version, distributor and the
// service's web and mail links.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    void lblWeb_Click();
    void lblMail_Click();

    QLabel* lblTitle() const { return lblTitle_; }
    QLabel* lblVersion() const { return lblVersion_; }
    QLabel* lblSaler() const { return lblSaler_; }
    QLabel* lblWeb() const { return lblWeb_; }
    QLabel* lblMail() const { return lblMail_; }
    QPushButton* cmdOK() const { return cmdOK_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* lblTitle_ = nullptr;
    QLabel* lblVersion_ = nullptr;
    QLabel* lblSaler_ = nullptr;
    QLabel* lblWeb_ = nullptr;
    QLabel* lblMail_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
};

} // namespace jh
